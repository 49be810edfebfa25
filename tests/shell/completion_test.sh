#!/usr/bin/env bash
# The bash and zsh completions of ondrel-cli offer what a user types next: commands, options, codec
# names, the items of a list option, presets and settings keys. Each shell is driven the way it
# completes interactively; a shell that is not installed is skipped (exit 77 when neither is).
set -u
src=${ONDREL_SOURCE_DIR:?}/share/completions
export PATH="${ONDREL_BIN_DIR:?}:$PATH"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
failures=0
ran=0

# expect SHELLNAME LINE OFFER... : the completions offered for LINE include every OFFER
expect()
{
    local shell=$1 line=$2 got
    shift 2
    got=$("complete_$shell" "$line")
    for want in "$@"; do
        if ! grep -qxF -- "$want" <<<"$got"; then
            echo "FAIL [$shell] '$line' does not offer '$want'; offered: $(tr '\n' ' ' <<<"$got")"
            failures=$((failures + 1))
        fi
    done
}

complete_bash()
{
    bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/ondrel-cli.bash"
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        _ondrel_cli ondrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$src" "$1" 2>/dev/null
}

complete_zsh()
{
    local hits
    hits=$(mktemp)
    # An interactive zsh on a pseudo terminal; every candidate that reaches compadd is written down.
    HITS=$hits SRC=$src LINE=$1 timeout 30 zsh -f -c '
        zmodload zsh/zpty
        zpty z zsh -f -i
        zpty -w z "PS1=\"\"; fpath=($SRC \$fpath); autoload -U compinit; compinit -u -D"
        zpty -w z "compadd() { builtin compadd -O __hits \"\$@\"; print -l -- \$__hits >> $HITS; builtin compadd \"\$@\" }"
        zpty -w z "bindkey \"^I\" complete-word"
        sleep 1
        zpty -n -w z "$LINE"$'"'"'\t'"'"'
        for i in {1..40}; do [[ -s $HITS ]] && break; sleep 0.25; done
        sleep 0.5
        zpty -d z'
    sort -u "$hits"
    rm -f "$hits"
}

for shell in bash zsh; do
    if [ "$shell" = bash ] && [ ! -f /usr/share/bash-completion/bash_completion ]; then
        echo "SKIP bash: the bash-completion package is not installed"
        continue
    fi
    if ! command -v "$shell" >/dev/null; then
        echo "SKIP $shell: not installed"
        continue
    fi
    ran=$((ran + 1))
    expect "$shell" "ondrel-cli co" codecs convert
    expect "$shell" "ondrel-cli convert --exi" --existing
    expect "$shell" "ondrel-cli convert -c op" opus
    expect "$shell" "ondrel-cli convert --existing " number overwrite skip
    expect "$shell" "ondrel-cli convert --method " encode copy merge
    expect "$shell" "ondrel-cli convert -p AI" AIFF
    expect "$shell" "ondrel-cli convert --set Settings.Tem" Settings.Temp=
    expect "$shell" "ondrel-cli settings Settings.Upd" Settings.Update
done
[ "$ran" -eq 0 ] && exit 77
[ "$failures" -eq 0 ] && echo "completions: all offered" && exit 0
exit 1
