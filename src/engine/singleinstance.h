#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QLocalServer;
class QLocalSocket;

/// One running program per user and data folder. The first start listens on a local socket that
/// only its user may open; a later start hands its paths over through that socket and ends, and
/// the first brings its window to the front and admits them.
///
/// The socket lives in XDG_RUNTIME_DIR (else the system's temporary folder, with the user id in
/// its name); its name carries a digest of the data folder, so that a program started on another
/// data folder (tests, a second profile) is an instance of its own. A peer that is not the same
/// user is turned away.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First, ///< this process listens; hand-overs arrive through pathsReceived()
        Second, ///< another process listens: hand the paths over with HandOver() and end
        Failed, ///< nothing answers and the socket cannot be made: run alone
    };

    explicit TSingleInstance(QString socketPath, QObject* parent = nullptr);
    ~TSingleInstance() override;

    /// The socket of a data folder.
    static QString SocketPathFor(const QString& dataFolder);

    /// Listens, or finds the process that does. A socket left behind by a program that has ended
    /// is removed and taken over.
    Role Claim();
    [[nodiscard]] const QString& SocketPath() const { return m_socketPath; }
    [[nodiscard]] QString ErrorText() const { return m_error; }

    /// Sends the paths to the first instance and waits (up to timeoutMs) until it has taken
    /// them. The paths should be absolute already: the receiver cannot know our working folder.
    static bool HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs = 5000);

    /// The wire form of a hand-over, and its reading; nullopt for bytes that are not a whole,
    /// well-formed message. Public for tests.
    static QByteArray EncodeMessage(const QStringList& paths);
    static std::optional<QStringList> DecodeMessage(const QByteArray& bytes, bool* complete = nullptr);

    /// Largest message taken (bytes); a longer one is dropped.
    static constexpr qsizetype kMaxMessageSize = 8 * 1024 * 1024;

signals:
    /// A later start has handed over these paths (possibly none): bring the window to the front
    /// and admit them.
    void pathsReceived(const QStringList& paths);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    bool listen();

    QString m_socketPath;
    QString m_error;
    QLocalServer* m_server = nullptr;
};
