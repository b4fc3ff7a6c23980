# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# bash completion for quarn. Every word offered is asked from the quarn being
# completed, so that it stays true for any plug-in and any version:
#   quarn --list-options              quarn's own options, one a line:
#                                     NAME [ARGUMENT [VALUE...]]
#   quarn -j TARGET --list-options    the target's options, from its table,
#                                     then a line "--", then those of
#                                     quarn's own that go with -j TARGET
# An ARGUMENT of FILE completes file names; VALUEs are the words it takes.
# Words are read as quarn reads them: bundled flags (-6j DNAT), and a long
# option by a unique beginning of its name (--outp save).

# Prints the lines of "$@ --list-options" (nothing when that fails).
_quarn_list_options()
{
    "$@" --list-options 2>/dev/null
}

# The line of LINES for the long option WORD: its name whole, else the one
# name it begins (nothing when it begins several).
_quarn_long_line()
{
    local word=$1 line found=
    shift
    for line; do
        [[ ${line%% *} == "$word" ]] && { printf '%s\n' "$line"; return; }
    done
    [[ $word == --?* ]] || return
    for line; do
        if [[ ${line%% *} == "$word"* ]]; then
            [[ $found ]] && return
            found=$line
        fi
    done
    [[ $found ]] && printf '%s\n' "$found"
}

# The line of quarn's own option (of LINES) that WORD gives: a long option,
# or the last letter of a word of short ones (-6o is -6 -o).
_quarn_own_line()
{
    local word=$1
    shift
    if [[ $word == --* ]]; then
        _quarn_long_line "$word" "$@"
        return
    fi
    local tail
    tail=$(_quarn_bundle_tail "$word" "$@")
    [[ $tail == -? ]] && _quarn_long_line "$tail" "$@"
}

# Whether the short option WORD (-p) of LINES takes an argument.
_quarn_takes_argument()
{
    local line name argument
    line=$(_quarn_long_line "$@")
    read -r name argument _ <<<"$line"
    [[ $argument ]]
}

# Of a word of short options (-6jDNAT): the first that takes an argument,
# with the rest of the word (-jDNAT); nothing when every letter is a flag.
_quarn_bundle_tail()
{
    local word=$1 at letter
    shift
    for ((at = 1; at < ${#word}; at++)); do
        letter=-${word:at:1}
        if _quarn_takes_argument "$letter" "$@"; then
            printf '%s\n' "-${word:at}"
            return
        fi
    done
}

_quarn()
{
    local cmd=${1/#\~/$HOME}
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local split=

    # "=" is a word break: --output=da arrives as --output, =, da.
    if [[ $cur == = ]]; then
        split=$prev cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        split=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        # "=" is no word break here: the reply must hold the whole word.
        split=${cur%%=*}
        cur=${cur#*=}
    fi

    local -a own=() theirs=()
    local line=
    while IFS= read -r line; do own+=("$line"); done < <(_quarn_list_options "$cmd")

    # The target, and whether "--" has ended quarn's own options.
    local i word target= ended= rest
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- ]]; then
            ended=1
            break
        elif [[ $word == -[!-]* ]]; then
            # Flags, then perhaps one option with its argument: -j's is
            # the rest of the word or the next word.
            rest=$(_quarn_bundle_tail "$word" "${own[@]}")
            if [[ $rest == -j ]]; then
                ((i + 1 < COMP_CWORD)) && target=${COMP_WORDS[i + 1]}
                ((i++))
            elif [[ $rest == -j?* ]]; then
                target=${rest#-j}
            elif [[ $rest == -? ]] && _quarn_takes_argument "$rest" "${own[@]}"; then
                ((i++))
            fi
        fi
    done

    if [[ $target && $target != -* ]]; then
        local -a listed=()
        while IFS= read -r line; do listed+=("$line"); done \
            < <(_quarn_list_options "$cmd" -j "$target")
        # The target's options, then after "--" quarn's that go with them.
        if ((${#listed[@]})); then
            own=()
            local part=theirs
            for line in "${listed[@]}"; do
                if [[ $line == -- ]]; then
                    part=own
                elif [[ $part == theirs ]]; then
                    theirs+=("$line")
                else
                    own+=("$line")
                fi
            done
        fi
    fi
    [[ $ended ]] && own=()

    # The option before the word: quarn's own when so named whole, else
    # the target's that it names, else quarn's own that it begins (as
    # quarn reads it).
    local option=${split:-$prev} name argument values
    line=
    [[ $ended || ! ( $split || $option == -* ) ]] || line=$(_quarn_own_line "$option" "${own[@]}")
    if [[ $option == --* && ${line%% *} != "$option" ]]; then
        local theirs_line
        theirs_line=$(_quarn_long_line "$option" "${theirs[@]}")
        # The argument of a target option is the target's to read: no guess.
        read -r name argument values <<<"$theirs_line"
        if [[ $argument ]]; then
            COMPREPLY=()
            return 0
        fi
        [[ $theirs_line ]] && line=
    fi
    # The argument of one of quarn's own options: its values, or files.
    read -r name argument values <<<"$line"
    if [[ $argument ]]; then
        if [[ $argument == FILE ]]; then
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
        else
            COMPREPLY=($(compgen -W "$values" -- "$cur"))
        fi
        [[ $split && ${COMP_WORDS[COMP_CWORD]} == --*=* ]] &&
            COMPREPLY=("${COMPREPLY[@]/#/$split=}")
        return 0
    fi

    if [[ $cur == -* || -z $cur ]]; then
        local -a names=()
        for line in "${own[@]}" "${theirs[@]}"; do
            names+=("${line%% *}")
        done
        COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
    fi
    return 0
}

complete -F _quarn quarn
