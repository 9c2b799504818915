# bash completion for pngtool: commands, their options and PNG files.
_pngtool() {
    local cur prev command
    _init_completion || return

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'join info copy pixels pack split anim --help --version' -- "$cur"))
        return
    fi
    command=${words[1]}

    case $prev in
        --interlace)
            COMPREPLY=($(compgen -W '0 1' -- "$cur"))
            return ;;
        --level)
            COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur"))
            return ;;
        --filters)
            # a comma-separated list: complete the name after the last comma
            local done=${cur%"${cur##*,}"}
            COMPREPLY=($(compgen -P "$done" -W 'none sub up average paeth' -- "${cur##*,}"))
            compopt -o nospace
            return ;;
        --idat-limit|--columns|--gap|--padding|--extrude|--max-size|--grid|--delay|--fps|--loops|--frames)
            return ;;
        --as)
            COMPREPLY=($(compgen -W 'stored rgb8 rgba8 rgba16' -- "$cur"))
            return ;;
        --sort)
            COMPREPLY=($(compgen -W 'natural name none' -- "$cur"))
            return ;;
        --format)
            if [[ $command == join ]]; then
                COMPREPLY=($(compgen -W 'hash array' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'hash array textures pixi libgdx starling css' -- "$cur"))
            fi
            return ;;
        --from|--from0)
            _filedir
            return ;;
        --names)
            COMPREPLY=($(compgen -W 'file path' -- "$cur"))
            return ;;
        --root)
            _filedir -d
            return ;;
        --background)
            COMPREPLY=($(compgen -W 'white black red green blue gray magenta cyan yellow transparent' -- "$cur"))
            return ;;
        --align)
            COMPREPLY=($(compgen -W 'start center end' -- "$cur"))
            return ;;
        --map)
            _filedir '@(json|css|atlas|xml)'
            return ;;
        -o)
            if [[ $command == split ]]; then
                _filedir -d
                return
            fi ;;
    esac

    if [[ $cur == -* ]]; then
        # The command's own --help lists its options, so new ones complete too. Each
        # once: a wrapped help line can begin with an option named again, and a help
        # text need not list --help itself.
        local options
        options=$({ _parse_help "$1" "$command --help"; echo --help; } | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir '@([pP][nN][gG])'
} &&
    complete -F _pngtool pngtool
