# SPDX-License-Identifier: Apache-2.0
# bash completion for mpio-probe; works with the bash-completion package
# and without it. Every word it offers is quoted for the shell, so that a
# device named "$(reboot)" or "two words" is inserted as one word and never
# run: device names come from outside.
# The probe's commands, in the order its --help gives them.
_mpio_probe_commands="list is paths offline doctor why capture conform"

_mpio_probe_files() {
    # $1: an extension to keep, or none for every file.
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
        return
    fi
    compopt -o filenames 2>/dev/null
    if [[ -n ${1-} ]]; then
        mapfile -t COMPREPLY < <(compgen -f -X "!*.$1" -- "$cur"; compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# Offers each of "$@" that, quoted for the shell, begins with what was typed.
_mpio_probe_offer() {
    local name quoted
    COMPREPLY=()
    for name in "$@"; do
        printf -v quoted '%q' "$name"
        [[ $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
    done
}

# The devices of the server the command line names: the simulated one, a
# topology or a replay, as the probe itself lists them; else DMP's own.
# With "every" given, every disk that can be asked about (why takes any):
# the paths beneath the devices too, and each disk a topology file holds.
_mpio_probe_devices() {
    local i server=() probe=${words[0]} every=${1-} topology=
    for ((i = 1; i < cword; i++)); do
        # Without bash-completion, "--option=value" comes as three words.
        if [[ ${words[i + 1]-} == = ]]; then
            server+=("${words[i]}=${words[i + 2]-}")
            [[ ${words[i]} == --simulate || ${words[i]} == --topology ]] &&
                topology=${words[i + 2]-}
            ((i += 2))
            continue
        fi
        case ${words[i]} in
            --simulate | --replay=*) server+=("${words[i]}") ;;
            --simulate=* | --topology=*) server+=("${words[i]}") topology=${words[i]#*=} ;;
            --topology) server+=("${words[i]}" "${words[i + 1]-}") topology=${words[i + 1]-} ;;
            --replay) server+=("${words[i]}" "${words[i + 1]-}") ;;
        esac
    done
    if ((${#server[@]} == 0)); then
        local device devices=()
        for device in /dev/vx/dmp/*; do
            [[ -e $device ]] && devices+=("$device")
        done
        _mpio_probe_offer "${devices[@]}"
        return
    fi
    [[ -x $probe ]] || probe=mpio-probe
    # The fields of each raw line, whose escapes printf %b undoes: the
    # device, and its path after the blank.
    local line field names=() fields
    local -A seen=()
    while IFS= read -r line; do
        fields=("${line%% *}")
        [[ $every == every && $line == *' '* ]] && fields+=("${line#* }")
        for field in "${fields[@]}"; do
            printf -v field '%b' "$field"
            [[ -n $field && -z ${seen[$field]+listed} ]] || continue
            seen[$field]=1
            names+=("$field")
        done
    done < <("$probe" "${server[@]}" --raw --quiet list 2>/dev/null)
    # A topology's disk lines, their names percent-encoded (only read: a
    # name is never run).
    if [[ $every == every && -f $topology && -r $topology ]]; then
        while IFS= read -r field; do
            field=${field//\\/\\\\}
            printf -v field '%b' "${field//%/\\x}"
            field=/dev/vx/dmp/$field
            [[ -z ${seen[$field]+listed} ]] || continue
            seen[$field]=1
            names+=("$field")
        done < <(awk '$1 == "disk" && NF > 1 { print $2 }' "$topology" 2>/dev/null)
    fi
    _mpio_probe_offer "${names[@]}"
}

_mpio_probe() {
    local cur prev words cword split=false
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
        --topology | --replay | --output | -o | --junit) _mpio_probe_files; return ;;
        --timeout | --jobs | --only | --skip | --allow-offline) return ;;
    esac
    # Their values follow only an "=": after a blank comes the command.
    if [[ $split == true ]]; then
        case $prev in
            --simulate) _mpio_probe_files; return ;;
            --trace) mapfile -t COMPREPLY < <(compgen -W "full" -- "$cur"); return ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--plugin= --simulate --simulate= --topology=
            --timeout= --jobs= --trace --trace= --json --raw --no-headings --quiet --replay= --output=
            --hostname --no-mask --mask-names --only= --skip= --junit= --live
            --allow-offline= --yes --force --help --version" -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    local i command=
    for ((i = 1; i < cword; i++)); do
        [[ " $_mpio_probe_commands " == *" ${words[i]} "* ]] && command=${words[i]}
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_mpio_probe_commands" -- "$cur")
    elif [[ $command == why ]]; then
        _mpio_probe_devices every
    elif [[ $command == is || $command == paths || $command == offline ]]; then
        _mpio_probe_devices
    fi
}
complete -F _mpio_probe mpio-probe
