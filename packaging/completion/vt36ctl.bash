# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for vt36ctl: commands, options (the global ones and the command's own), setting
# keys, value words of the line options, and ports from the port folder and the system's serial
# devices. The lists come from the program itself (--help, help COMMAND, list), so they never fall
# behind it.

_vt36ctl_ports() {
    local dir="${VT36_PORT_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/vt36/ports}" f
    for f in "$dir"/COM*; do
        [ -e "$f" ] || [ -L "$f" ] || continue
        printf '%s\n' "${f##*/}"
    done
    for f in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [ -e "$f" ] && printf '%s\n' "$f"
    done
}

_vt36ctl() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="" prog="${COMP_WORDS[0]}" word command="" i
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    COMPREPLY=()
    local commands
    commands="$("$prog" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')"
    # The command is the first word that is no option and no option's value.
    local valued=" --port --baud --stop-bits --parity --address --timeout --retries --addresses --rates --interval --csv --count --report --mqtt --mqtt-ca --mqtt-password-file --backup-dir --only-failed --certificates --operator --from --reference-temperature --reference-humidity --samples "
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        case "$word" in
        --*=*) ;;
        -*)
            # bash splits --opt=value at the = into three words.
            if [ "${COMP_WORDS[i + 1]}" = "=" ]; then
                ((i += 2))
            elif [[ "$valued" == *" $word "* ]]; then
                ((i++))
            fi
            ;;
        *) command="$word"; break ;;
        esac
    done

    # An option's value.
    # prefix: what each answer must start with to replace the word being completed.
    local opt="$prev" value="$cur" prefix=""
    if [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        opt="${COMP_WORDS[COMP_CWORD - 2]}"
    elif [ "$cur" = "=" ]; then
        opt="$prev" value="" prefix="="
    elif [[ "$cur" == --*=* ]]; then
        opt="${cur%%=*}" value="${cur#*=}" prefix="$opt="
    elif [[ "$cur" == -* ]]; then
        opt=""
    fi
    local words=""
    case "$opt" in
    --port)
        # A list of ports: complete the part after the last comma.
        local head="" port
        [[ "$value" == *,* ]] && head="${value%,*},"
        while IFS= read -r port; do
            [[ "$head$port" == "$value"* ]] && COMPREPLY+=("$head$port")
        done < <(_vt36ctl_ports)
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
        ;;
    --baud) words="300 600 1200 2400 4800 9600 19200 38400 57600 115200" ;;
    --rates) words="all 9600,19200 300 600 1200 2400 4800 9600 19200 38400 57600 115200" ;;
    --stop-bits) words="1 2" ;;
    --parity) words="none odd even" ;;
    --csv | --report | --mqtt-ca | --mqtt-password-file)
        mapfile -t COMPREPLY < <(compgen -f -- "$value")
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
        ;;
    --address | --timeout | --retries | --addresses | --interval | --count | --mqtt) return 0 ;;
    esac
    if [ -n "$words" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$value")
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi

    if [[ "$cur" == -* ]]; then
        local help
        help="$("$prog" --help 2>/dev/null)"
        [ -n "$command" ] && help+=$'\n'"$("$prog" help "$command" 2>/dev/null)"
        mapfile -t COMPREPLY < <(compgen -W "$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)" -- "$cur")
        return 0
    fi
    case "$command" in
    "") mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    help) mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    get | watch)
        mapfile -t COMPREPLY < <(compgen -W "$("$prog" list 2>/dev/null | awk 'NR > 1 && $2 ~ /r/ { print $1 }')" -- "$cur")
        ;;
    set)
        # KEY= for each setting one can write; the value is the user's.
        mapfile -t COMPREPLY < <(compgen -W "$("$prog" list 2>/dev/null | awk 'NR > 1 && $2 ~ /w/ { print $1 "=" }')" -- "$cur")
        compopt -o nospace 2>/dev/null
        ;;
    backup | restore | apply | diff) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
    return 0
}
complete -F _vt36ctl vt36ctl
