# bash completion for ariv: its commands and options (read from the ariv
# being completed, so they always match it), remote paths (asked of the
# server by ariv itself, with a short time-out and never a password prompt),
# and local paths where a command takes a local file.
# Installed as share/bash-completion/completions/ariv; source it to try it.

# The words of the line up to the cursor as ariv will see them: bash splits
# "ftp://anna@host" and "--tls=auto" at ':', '@' and '=', which are parts of
# one word here. Sets _ariv_words, _ariv_cword (the index of the word at the
# cursor) and _ariv_lead (what of that word lies before bash's own current
# word: the candidates are given without it).
_ariv_reassemble() {
    local line=${COMP_LINE:0:COMP_POINT} pos=0 i w skipped
    _ariv_words=()
    _ariv_cword=-1
    _ariv_lead=
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        w=${COMP_WORDS[i]}
        skipped=0
        while [[ ${line:pos:1} == [[:space:]] ]]; do
            ((pos++, skipped++))
        done
        if ((i > 0 && skipped == 0)); then
            if ((i == COMP_CWORD)); then
                _ariv_lead=${_ariv_words[_ariv_cword]}
            fi
            _ariv_words[_ariv_cword]+=$w
        else
            _ariv_words+=("$w")
            _ariv_cword=$((${#_ariv_words[@]} - 1))
            if ((i == COMP_CWORD)); then
                _ariv_lead=
            fi
        fi
        ((pos += ${#w}))
    done
}

# The command names and option names of ariv's own --help.
_ariv_from_help() {
    local ariv=$1 what=$2 line section= word
    while IFS= read -r line; do
        case $line in
            "FTP commands:") section=commands; continue ;;
            "Options:") section=options; continue ;;
            "") section=; continue ;;
        esac
        if [[ $section == commands && $line =~ ^\ \ ([a-z][-a-z]*) ]]; then
            [[ $what == commands ]] && printf '%s\n' "${BASH_REMATCH[1]}"
        elif [[ $section == options && $what == options ]]; then
            for word in $line; do
                [[ $word == -* ]] || break
                word=${word%,}
                [[ $word == *=* ]] && word=${word%%=*}=
                printf '%s\n' "$word"
            done
        fi
    done < <("$ariv" --help 2>/dev/null)
}

# The word as the command will get it: quotes and backslashes taken away.
_ariv_dequote() {
    local in=$1 out= c quote= i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ -n $quote ]]; then
            if [[ $c == "$quote" ]]; then
                quote=
            elif [[ $quote == '"' && $c == '\' ]]; then
                out+=${in:i+1:1}
                ((i++))
            else
                out+=$c
            fi
        elif [[ $c == [\'\"] ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            out+=${in:i+1:1}
            ((i++))
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# Offers the candidates (one a line on standard input) that start with
# $_ariv_cur, without $_ariv_lead.
_ariv_offer() {
    local candidate
    while IFS= read -r candidate; do
        [[ $candidate == "$_ariv_cur"* ]] || continue
        COMPREPLY+=("${candidate#"$_ariv_lead"}")
    done
}

# Local paths, with bash's own file completion; PREFIX ("local:" in cp and
# mv) stays in front of them.
_ariv_local_files() {
    local prefix=$1 file files
    compopt -o filenames 2>/dev/null
    mapfile -t files < <(compgen -f -- "$(_ariv_dequote "${_ariv_cur#"$prefix"}")")
    for file in "${files[@]}"; do
        file=$prefix$file
        COMPREPLY+=("${file#"$_ariv_lead"}")
    done
}

# The names on the server that the word at the cursor may become.
_ariv_remote() {
    local candidate typed
    typed=$(_ariv_dequote "$_ariv_cur")
    compopt -o filenames 2>/dev/null
    while IFS= read -r candidate; do
        COMPREPLY+=("${candidate#"$_ariv_lead"}")
        [[ $candidate == */ ]] && compopt -o nospace 2>/dev/null
    done < <("$_ariv_bin" "${_ariv_connection[@]}" "$_ariv_address" __complete "$typed" </dev/null 2>/dev/null)
}

_ariv() {
    COMPREPLY=()
    _ariv_bin=$1
    [[ $_ariv_bin == "~/"* ]] && _ariv_bin=$HOME/${_ariv_bin#"~/"}
    _ariv_reassemble
    _ariv_cur=${_ariv_words[_ariv_cword]}
    local prev= i word ended= wants=
    ((_ariv_cword > 0)) && prev=${_ariv_words[_ariv_cword - 1]}

    # The words before the cursor: the options that shape the connection
    # (passed on to the remote query), and the address, command and arguments.
    _ariv_connection=()
    _ariv_address=
    local plain=() batch=
    for ((i = 1; i < _ariv_cword; i++)); do
        word=${_ariv_words[i]}
        if [[ -n $ended || $word != -?* ]]; then
            plain+=("$word")
            continue
        fi
        case $word in
            --) ended=1 ;;
            --active | --passive | --tls=* | --cacert=*) _ariv_connection+=("$word") ;;
            --tls | --cacert)
                _ariv_connection+=("$word" "${_ariv_words[i + 1]}")
                ((i++)) ;;
            -c | --commands | -f | --file)
                batch=1
                ((i++)) ;;
            -c* | -f* | --commands=* | --file=*) batch=1 ;;
            -o | --output | --retries) ((i++)) ;;
        esac
    done

    case $prev in
        -o | --output | -f | --file | --cacert)
            _ariv_local_files ""
            return ;;
        --tls)
            _ariv_offer < <(printf '%s\n' off auto require)
            return ;;
        -c | --commands | --retries)
            return ;;
    esac
    if [[ -z $ended && $_ariv_cur == --tls=* ]]; then
        _ariv_offer < <(printf -- '--tls=%s\n' off auto require)
        return
    fi
    if [[ -z $ended && $_ariv_cur == -* ]]; then
        _ariv_offer < <(_ariv_from_help "$_ariv_bin" options)
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    if ((${#plain[@]} == 0)); then
        _ariv_offer < <(printf '%s\n' ftp:// http:// pick browse)
        [[ ${COMPREPLY[0]} == *// ]] && compopt -o nospace 2>/dev/null
        return
    fi
    [[ ${plain[0],,} == ftp://* && -z $batch ]] || return
    _ariv_address=${plain[0]}
    if ((${#plain[@]} == 1)); then
        _ariv_offer < <(_ariv_from_help "$_ariv_bin" commands)
        return
    fi
    # The argument's place after the command: 1 for the first.
    local command=${plain[1]} place=$((${#plain[@]} - 1))
    case $command:$place in
        get:2 | put:1) wants=local ;;
        mkdir-new:2) wants= ;;
        cp:* | mv:*)
            if [[ $_ariv_cur == local:* ]]; then
                _ariv_local_files local:
                return
            fi
            wants=remote ;;
        *) wants=remote ;;
    esac
    case $wants in
        local) _ariv_local_files "" ;;
        remote) _ariv_remote ;;
    esac
}

complete -F _ariv ariv
