# bash completion for mpio-probe
_mpio_probe() {
    local cur prev words cword
    _init_completion -s || return
    case $prev in
        --plugin | -p) _filedir so; return ;;
        --topology) _filedir; return ;;
        --timeout) return ;;
    esac
    case $cur in
        --simulate=*) cur=${cur#--simulate=}; _filedir; return ;;
        --trace=*) COMPREPLY=($(compgen -W "full" -- "${cur#--trace=}")); return ;;
        -*)
            COMPREPLY=($(compgen -W "--plugin= --simulate --simulate= --topology= --timeout=
                --trace --trace= --json --raw --no-headings --quiet --yes --help --version" -- "$cur"))
            [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
            return ;;
    esac
    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | is | paths | offline | doctor) command=${words[i]} ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "list is paths offline doctor" -- "$cur"))
    elif [[ $command == is || $command == paths || $command == offline ]]; then
        COMPREPLY=($(compgen -W "$(ls /dev/vx/dmp 2>/dev/null | sed 's|^|/dev/vx/dmp/|')" -- "$cur"))
    fi
}
complete -F _mpio_probe mpio-probe
