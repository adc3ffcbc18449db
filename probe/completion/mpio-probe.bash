# SPDX-License-Identifier: Apache-2.0
# bash completion for mpio-probe; works with the bash-completion package
# and without it.
_mpio_probe_files() {
    # $1: an extension to keep, or none for every file.
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ -n ${1-} ]]; then
        mapfile -t COMPREPLY < <(compgen -f -X "!*.$1" -- "$cur"; compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_mpio_probe() {
    local cur prev words cword split=
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        # bash alone splits "--option=value" at "=": "--option" "=" "value".
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]-}
        if [[ $cur == = ]]; then
            cur=
            split=true
        elif [[ $prev == = ]]; then
            prev=${COMP_WORDS[COMP_CWORD - 2]-}
            split=true
        fi
    fi
    case $prev in
        --plugin | -p) _mpio_probe_files so; return ;;
        --topology | --replay | --output | -o) _mpio_probe_files; return ;;
        --timeout) return ;;
    esac
    # Their values follow only an "=".
    if [[ $split ]]; then
        case $prev in
            --simulate) _mpio_probe_files; return ;;
            --trace) mapfile -t COMPREPLY < <(compgen -W "full" -- "$cur"); return ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--plugin= --simulate --simulate= --topology=
            --timeout= --trace --trace= --json --raw --no-headings --quiet --replay= --output=
            --hostname --yes --help --version" -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | is | paths | offline | doctor | why | capture) command=${words[i]} ;;
        esac
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "list is paths offline doctor why capture" -- "$cur")
    elif [[ $command == is || $command == paths || $command == offline || $command == why ]]; then
        local device
        COMPREPLY=()
        for device in /dev/vx/dmp/*; do
            [[ -e $device && $device == "$cur"* ]] && COMPREPLY+=("$device")
        done
    fi
}
complete -F _mpio_probe mpio-probe
