# cfgrepo.bash - bash completion for cfgrepo.
#
# Load it with `source cfgrepo.bash` (from ~/.bashrc), or install it as
# /usr/share/bash-completion/completions/cfgrepo.
#
# Where the words come from:
#   - The commands and each command's options are read from the --help of the
#     very cfgrepo named on the command line (`cfgrepo --help`,
#     `cfgrepo CMD --help`), once per shell, tool path and command. They stay
#     in step with the tool by construction; hidden commands are not offered.
#   - The tables below (_cfgrepo_values_of, _cfgrepo_path_of,
#     _cfgrepo_argument_of) say what the tool's help does not in a form a
#     script can use: the fixed values of an option, which options and
#     arguments name files or folders, what each argument is. The tool's
#     tests compare them with --help, so a renamed value or a new argument
#     fails there.
#   - Words of a working folder (KEY, --product, --context) come from the
#     hidden `cfgrepo __complete --dir DIR KIND PREFIX`, for the --dir given
#     on the line. It reads the folder and writes nothing, prints names and
#     IDs only (never a value), and prints nothing when it cannot read.
#
# Needs bash 4.2 or later (associative arrays, declare -g, mapfile).

declare -gA _cfgrepo_help_cache=()

# The --help text of tool $1 (of its command $2 when given) into
# _cfgrepo_text. Cached: completion asks on every key press.
_cfgrepo_help() {
    local key="$1|$2"
    if [[ -z ${_cfgrepo_help_cache[$key]+set} ]]; then
        if [[ -n $2 ]]; then
            _cfgrepo_help_cache[$key]=$("$1" "$2" --help 2>/dev/null)
        else
            _cfgrepo_help_cache[$key]=$("$1" --help 2>/dev/null)
        fi
    fi
    _cfgrepo_text=${_cfgrepo_help_cache[$key]}
}

# The commands of tool $1 into the array _cfgrepo_words: the names of the
# "Subcommands:" section of its help (lines indented by two spaces; a
# description's own lines are indented further).
_cfgrepo_commands() {
    local line section='' re='^  ([^ -][^ ]*)'
    _cfgrepo_words=()
    _cfgrepo_help "$1" ""
    while IFS= read -r line; do
        case $line in
        Subcommands:*) section=1; continue ;;
        '') section= ;;
        esac
        [[ -n $section && $line =~ $re ]] && _cfgrepo_words+=("${BASH_REMATCH[1]}")
    done <<<"$_cfgrepo_text"
}

# The options of command $2 of tool $1 (the top-level ones for an empty $2),
# read from the "Options:" section of its help:
#   _cfgrepo_words      every option name ("-o", "--output", ...)
#   _cfgrepo_valued     " --dir --type ... ": the names that take a value
#   _cfgrepo_repeated   " --manager ": the names that may be given again
#   _cfgrepo_optline    name -> its help text (signature and description)
_cfgrepo_options() {
    local line section='' names='' name sig rest
    local re='^  (-[^ ]*)(.*)$' type_re='^ ([A-Z][A-Z0-9_]*)( |$)'
    _cfgrepo_words=()
    _cfgrepo_valued=" "
    _cfgrepo_repeated=" "
    declare -gA _cfgrepo_optline=()
    _cfgrepo_help "$1" "$2"
    while IFS= read -r line; do
        case $line in
        Options:*) section=1; continue ;;
        '') section= ;;
        esac
        [[ -n $section ]] || continue
        if [[ $line =~ $re ]]; then
            names=${BASH_REMATCH[1]//,/ }
            rest=${BASH_REMATCH[2]}
            sig=
            [[ $rest =~ $type_re && ${BASH_REMATCH[1]} != REQUIRED ]] && sig=valued
            for name in $names; do
                _cfgrepo_words+=("$name")
                _cfgrepo_optline[$name]=$line
                [[ -n $sig ]] && _cfgrepo_valued+="$name "
                [[ $rest == *' ...'* ]] && _cfgrepo_repeated+="$name "
            done
        elif [[ -n $names ]]; then
            # A description continued on lines of its own.
            for name in $names; do _cfgrepo_optline[$name]+=" $line"; done
        fi
    done <<<"$_cfgrepo_text"
}

# The fixed values of an option.
declare -gA _cfgrepo_values_of=(
    [--type]="wstr bool int8 int16 int32 int64 uint8 uint16 uint32 uint64 complex"
    [--level]="global product context"
    [--scope]="all product context"
    [--mode]="replace merge"
    [--domain]="sys scan feature"
    [--manager]="0 1 2 7"
)

# What the value of an option names: a folder or a file.
declare -gA _cfgrepo_path_of=(
    [--dir]=dir [--pattern-dir]=dir [--restore-from]=dir
    [-o]=file [--output]=file [--save]=file [--deliver]=file [--plugin]=file
)

# What argument N (0-based, options and their values not counted) of a
# command is, keyed "command:N": "key" (a KEY of the folder's mapping),
# "file", "dir", or "words:W1 W2 ..." (one of those words).
declare -gA _cfgrepo_argument_of=(
    [get:0]=key [set:0]=key [add:0]=key [rm:0]=key
    [batch:0]=file [decrypt:0]=file [encrypt:0]=file [update:0]=file
    [export:0]=dir [import:0]=dir [diff:0]=dir [diff:1]=dir
    [product-status:0]="words:set rename rm get"
    [edit:0]="words:sys scan"
)

# Word $1 as the shell will pass it, into _cfgrepo_plain: quotes and
# backslashes removed, a leading ~ made $HOME. No eval: the line is the
# user's, not ours to run.
_cfgrepo_dequote() {
    local s=$1 out='' i c
    case $s in
    \'*) s=${s#\'}; out=${s%\'} ;;
    *)
        [[ $s == \"* ]] && { s=${s#\"}; s=${s%\"}; }
        for ((i = 0; i < ${#s}; i++)); do
            c=${s:i:1}
            if [[ $c == \\ ]]; then
                ((i++))
                c=${s:i:1}
            fi
            out+=$c
        done
        ;;
    esac
    # shellcheck disable=SC2088 # the word as typed, not a path to expand
    [[ $out == "~" || $out == "~/"* ]] && out=$HOME${out#\~}
    _cfgrepo_plain=$out
}

# Adds the words ($@) that begin with the current word, each with the
# prefix of an --option=value word.
_cfgrepo_reply_words() {
    local w
    for w in "$@"; do
        [[ $w == "$_cfgrepo_cur"* ]] && COMPREPLY+=("$_cfgrepo_eq$w")
    done
}

# Files (or, with $1 = dir, folders) that begin with the current word.
_cfgrepo_reply_paths() {
    local -a paths
    _cfgrepo_dequote "$_cfgrepo_cur"
    # Readline then quotes what it inserts and marks folders with a "/".
    compopt -o filenames 2>/dev/null
    if [[ $1 == dir ]]; then
        mapfile -t paths < <(compgen -d -- "$_cfgrepo_plain")
    else
        mapfile -t paths < <(compgen -f -- "$_cfgrepo_plain")
    fi
    COMPREPLY+=("${paths[@]/#/$_cfgrepo_eq}")
}

# The words of kind $1 (keys, products, contexts, feature-products) of the
# line's --dir folder that begin with the current word, quoted for the line
# (a path "Group\Name" goes in as Group\\Name). $2...: more arguments.
_cfgrepo_reply_folder_words() {
    local kind=$1 w q
    shift
    [[ -n $_cfgrepo_dir ]] || return 0
    local -a words
    _cfgrepo_dequote "$_cfgrepo_cur"
    mapfile -t words < <("$_cfgrepo_tool" __complete --dir "$_cfgrepo_dir" "$kind" "$_cfgrepo_plain" "$@" 2>/dev/null)
    for w in "${words[@]}"; do
        [[ -n $w ]] || continue
        printf -v q '%q' "$w"
        COMPREPLY+=("$_cfgrepo_eq$q")
    done
}

# The value of option $1 of command $2.
_cfgrepo_reply_value() {
    local opt=$1 cmd=$2 v
    case $opt in
    --product)
        if [[ $cmd == product-status ]]; then
            _cfgrepo_reply_folder_words feature-products
        else
            _cfgrepo_reply_folder_words products
        fi
        return
        ;;
    --context)
        if [[ -n $_cfgrepo_has_product ]]; then
            _cfgrepo_reply_folder_words contexts --product "$_cfgrepo_product"
        else
            _cfgrepo_reply_folder_words contexts
        fi
        return
        ;;
    esac
    local kind=${_cfgrepo_path_of[$opt]}
    if [[ -n $kind ]]; then
        _cfgrepo_reply_paths "$kind"
        return
    fi
    local -a values
    read -ra values <<<"${_cfgrepo_values_of[$opt]}"
    if [[ $opt == --domain ]]; then
        # The domains a command takes differ (the value commands take no
        # feature domain): keep those its --domain help names, when any.
        local text=" ${_cfgrepo_optline[$opt]//[^A-Za-z0-9_-]/ } "
        local -a named=()
        for v in "${values[@]}"; do [[ $text == *" $v "* ]] && named+=("$v"); done
        ((${#named[@]})) && values=("${named[@]}")
    fi
    _cfgrepo_reply_words "${values[@]}"
}

_cfgrepo() {
    COMPREPLY=()
    local cword=$COMP_CWORD i w cmd='' cmd_at=0
    _cfgrepo_cur=${COMP_WORDS[cword]}
    _cfgrepo_eq=
    _cfgrepo_dequote "${COMP_WORDS[0]}"
    _cfgrepo_tool=$_cfgrepo_plain

    # The command: the first word that is not an option (the tool's own
    # options take no value).
    for ((i = 1; i < cword; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] && continue
        cmd=${COMP_WORDS[i]}
        cmd_at=$i
        break
    done
    if [[ -z $cmd ]]; then
        if [[ $_cfgrepo_cur == -* ]]; then
            _cfgrepo_options "$_cfgrepo_tool" ""
        else
            _cfgrepo_commands "$_cfgrepo_tool"
        fi
        _cfgrepo_reply_words "${_cfgrepo_words[@]}"
        return 0
    fi

    _cfgrepo_options "$_cfgrepo_tool" "$cmd"
    ((${#_cfgrepo_words[@]})) || return 0  # no such command

    # The words before the current one: the options given (with --dir and
    # --product remembered), the count of arguments, and whether the
    # current word is the value of an option ("--dir D", "--dir=D" and
    # "--dir = D", as bash splits at "=").
    local expect='' used=" " nargs=0 ddash=''
    _cfgrepo_dir=
    _cfgrepo_product=
    _cfgrepo_has_product=
    for ((i = cmd_at + 1; i < cword; i++)); do
        w=${COMP_WORDS[i]}
        if [[ -n $expect ]]; then
            [[ $w == = ]] && continue
            _cfgrepo_note_value "$expect" "$w"
            expect=
            continue
        fi
        if [[ -n $ddash || $w == - || $w != -* ]]; then
            ((nargs++))
            continue
        fi
        case $w in
        --) ddash=1 ;;
        --*=*)
            used+="${w%%=*} "
            _cfgrepo_note_value "${w%%=*}" "${w#*=}"
            ;;
        *)
            used+="$w "
            [[ $_cfgrepo_valued == *" $w "* ]] && expect=$w
            ;;
        esac
    done

    if [[ -n $expect ]]; then
        [[ $_cfgrepo_cur == = ]] && _cfgrepo_cur=
        _cfgrepo_reply_value "$expect" "$cmd"
        return 0
    fi
    if [[ -z $ddash && $_cfgrepo_cur == --*=* ]]; then
        _cfgrepo_eq=${_cfgrepo_cur%%=*}=
        _cfgrepo_cur=${_cfgrepo_cur#*=}
        _cfgrepo_reply_value "${_cfgrepo_eq%=}" "$cmd"
        return 0
    fi
    if [[ -z $ddash && $_cfgrepo_cur == -* ]]; then
        local -a free=()
        for w in "${_cfgrepo_words[@]}"; do
            [[ $used == *" $w "* && $_cfgrepo_repeated != *" $w "* ]] || free+=("$w")
        done
        _cfgrepo_reply_words "${free[@]}"
        return 0
    fi

    local kind=${_cfgrepo_argument_of[$cmd:$nargs]}
    case $kind in
    key) _cfgrepo_reply_folder_words keys ;;
    file | dir) _cfgrepo_reply_paths "$kind" ;;
    words:*) read -ra w <<<"${kind#words:}"; _cfgrepo_reply_words "${w[@]}" ;;
    *)
        # Nothing to name here: the options are the useful words.
        [[ -z $_cfgrepo_cur && -z $ddash ]] && _cfgrepo_reply_words "${_cfgrepo_words[@]}"
        ;;
    esac
    return 0
}

# Remembers the values the folder words depend on: option $1 was given
# value $2 (as typed).
_cfgrepo_note_value() {
    case $1 in
    --dir)
        _cfgrepo_dequote "$2"
        _cfgrepo_dir=$_cfgrepo_plain
        ;;
    --product)
        _cfgrepo_dequote "$2"
        _cfgrepo_product=$_cfgrepo_plain
        _cfgrepo_has_product=1
        ;;
    esac
}

complete -F _cfgrepo cfgrepo
