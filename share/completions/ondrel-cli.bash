# bash completion for ondrel-cli
_ondrel_cli()
{
    local cur prev words cword
    _init_completion || return
    local commands="convert plan probe tags rip codecs presets settings help"
    local codecs="mp3 aac m4a opus vorbis ogg flac alac wavpack wv ape mpc musepack ac3 wma aiff wav dts tak tta
        fdk ffmpegaac fhg nero qaac lame dcaenc alac2 flaccl"
    local jobopts="-c --codec -o --out -j --processes -p --preset -q --quiet -v --verbose -n --dry-run --json
        --layout --name --existing --covers --no-covers --suffix --no-suffix --set --method --same-as-source
        --verify --no-verify --verify-lossless --watchdog --free-slots --resume --report --shard --data-dir -h --help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --version --help" -- "$cur"))
        return
    fi
    case $prev in
        -c|--codec) COMPREPLY=($(compgen -W "$codecs" -- "$cur")); return ;;
        -o|--out|--data-dir|--report) _filedir; return ;;
        --layout) COMPREPLY=($(compgen -W "flat tree parent depth: custom:" -- "$cur")); compopt -o nospace; return ;;
        --existing) COMPREPLY=($(compgen -W "skip overwrite number" -- "$cur")); return ;;
        --method) COMPREPLY=($(compgen -W "encode copy merge" -- "$cur")); return ;;
        -j|--processes) COMPREPLY=($(compgen -W "$(seq 1 16)" -- "$cur")); return ;;
        -p|--preset)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(ondrel-cli presets 2>/dev/null | sed 's/ \{2,\}.*//')" -- "$cur"))
            return ;;
        --set)
            COMPREPLY=($(compgen -W "$(ondrel-cli settings 2>/dev/null | grep -v '^ ' | sed 's/$/=/')" -- "$cur"))
            compopt -o nospace
            return ;;
        --name|--watchdog|--shard) return ;;
    esac
    case ${words[1]} in
        settings)
            COMPREPLY=($(compgen -W "$(ondrel-cli settings 2>/dev/null | grep -v '^ ') --data-dir" -- "$cur")) ;;
        codecs|presets) ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        *)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$jobopts --drive --tracks --list-drives --jobs" -- "$cur"))
            else
                _filedir
            fi ;;
    esac
}
complete -F _ondrel_cli ondrel-cli
