# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for ztd: commands, their options (read from "ztd --help"),
# document files, and the page paths and attached files of the document named
# on the line (read with "ztd ls DOC --json", never asking for a password).

_ztd_commands="info ls cat get new add attach detach rename rm save resolve verify
encrypt passwd decrypt history search replace export import print reminders remind remote run"

# The options of one command: every "--word" or "-o" of its usage line, and
# those every command takes.
_ztd_options() {
    local cmd=$1
    ztd --help 2>/dev/null | awk -v cmd="$cmd" '
        $1 == cmd || (collect && /^      /) { collect = ($1 == cmd) || collect; print; next }
        { collect = 0 }' | grep -o -- '\(^\|[][ (|]\)--\?[a-z][a-z0-9-]*' | sed 's/^[][ (|]//' | sort -u
    printf '%s\n' --yes --name --help --verbose --p12 --pkcs11 --token --cert
}

# Link paths, or with a page path the names of its attached files, of DOC.
_ztd_pages() {
    local doc=$1 page=$2
    [ -f "$doc" ] || return
    local run=(ztd ls "$doc" --json)
    command -v timeout >/dev/null && run=(timeout 3 "${run[@]}")
    if [ -z "$page" ]; then
        "${run[@]}" </dev/null 2>/dev/null | sed -n 's/^ *{"path":"\(\([^"\\]\|\\.\)*\)".*/\1/p'
    else
        "${run[@]}" </dev/null 2>/dev/null | grep -F "{\"path\":\"$page\"," |
            grep -o '{"name":"\([^"\\]\|\\.\)*"' | sed 's/^{"name":"//; s/"$//'
    fi | sed 's/\\"/"/g; s/\\\\/\\/g'
}

_ztd() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        COMPREPLY=()
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    # The positional words so far (options and their values left out).
    local i w cmd="" pos=() expect_value=0
    for ((i = 1; i < cword; i++)); do
        w=${words[i]}
        if ((expect_value)); then expect_value=0; continue; fi
        case $w in
            --) ;;
            --*=*) ;;
            -o|--text-file|--name|--as|--change|--add|--remove|--doc|--p12|--change-p12|--add-p12|--remove-p12|\
            --pkcs11|--token|--cert|--change-pkcs11|--add-pkcs11|--remove-pkcs11|--dir|--zip|--zt-dir|--ztd|\
            --format|--content|--binary|--timeout|--repeat|--mail|--recipient|--header|--footer|--url|--user|\
            --html|--text)
                expect_value=1 ;;
            -*) ;;
            *) pos+=("$w") ;;
        esac
    done
    cmd=${pos[0]}

    # Values of options.
    case $prev in
        -o|--text-file|--p12|--change-p12|--add-p12|--remove-p12|--zip|--ztd|--html|--text|--pkcs11|\
        --change-pkcs11|--add-pkcs11|--remove-pkcs11)
            COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
        --dir|--zt-dir)
            COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
        --format) COMPREPLY=($(compgen -W "txt dos rtf any" -- "$cur")); return ;;
        --content) COMPREPLY=($(compgen -W "0 1 2" -- "$cur")); return ;;
        --binary) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")); return ;;
        --as) [ "$cmd" = import ] && COMPREPLY=($(compgen -W "child neighbour files" -- "$cur")); return ;;
        --name|--token|--cert|--repeat|--mail|--recipient|--header|--footer|--url|--user|--timeout|--doc|\
        --change|--add|--remove)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        if [ -z "$cmd" ]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_ztd_options "$cmd")" -- "$cur"))
        fi
        return
    fi

    local n=${#pos[@]}
    if ((n == 0)); then
        COMPREPLY=($(compgen -W "$_ztd_commands" -- "$cur"))
        return
    fi
    if [ "$cmd" = help ]; then
        ((n == 1)) && COMPREPLY=($(compgen -W "$_ztd_commands" -- "$cur"))
        return
    fi
    if ((n == 1)) && [ "$cmd" != resolve ] && [ "$cmd" != remote ]; then
        # The document.
        COMPREPLY=($(compgen -f -X '!*.ztd' -- "$cur") $(compgen -d -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
    fi
    local doc=${pos[1]} page_at=0 file_at=0 local_at=0
    case $cmd in
        cat|add|rename|rm|export|import|print|remind) page_at=2 ;;
        get|detach) page_at=2; file_at=3 ;;
        attach) page_at=2; local_at=3 ;;
        search) page_at=3 ;;
        replace) page_at=4 ;;
        save) local_at=2 ;;
        run) local_at=2 ;;
    esac
    # A file name may start with "~": leave it to the shell.
    doc=${doc/#\~/$HOME}
    if ((n == page_at)); then
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$(_ztd_pages "$doc")" -- "$cur"))
        [ "$cmd" = add ] && [[ / == "$cur"* ]] && COMPREPLY+=(/)
        compopt -o nospace 2>/dev/null
    elif ((n == file_at)); then
        local IFS=$'\n' k
        COMPREPLY=($(compgen -W "$(_ztd_pages "$doc" "${pos[2]}")" -- "$cur"))
        # Attached files may have blanks and quotes in their names.
        for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]=$(printf '%q' "${COMPREPLY[k]}"); done
    elif ((n == local_at)) || [ "$cmd" = import ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _ztd ztd
