# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# bash completion for quarn. Every word offered is asked from the quarn being
# completed, so that it stays true for any plug-in and any version:
#   quarn --list-options              quarn's own options, one a line:
#                                     NAME [ARGUMENT [VALUE...]]
#   quarn -j TARGET --list-options    the target's options, from its table
# An ARGUMENT of FILE completes file names; VALUEs are the words it takes.

# Prints the lines of "$@ --list-options" (nothing when that fails).
_quarn_list_options()
{
    "$@" --list-options 2>/dev/null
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

    # The target, and whether "--" has ended quarn's own options.
    local i word target= ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- ]]; then
            ended=1
            break
        elif [[ $word == -j ]]; then
            ((i + 1 < COMP_CWORD)) && target=${COMP_WORDS[i + 1]}
            ((i++))
        elif [[ $word == -j?* ]]; then
            target=${word#-j}
        fi
    done

    local -a own=() theirs=()
    local line
    if [[ ! $ended ]]; then
        while IFS= read -r line; do own+=("$line"); done < <(_quarn_list_options "$cmd")
    fi
    if [[ $target && $target != -* ]]; then
        while IFS= read -r line; do theirs+=("$line"); done \
            < <(_quarn_list_options "$cmd" -j "$target")
    fi

    # The argument of one of quarn's own options: its values, or files.
    local option=${split:-$prev} name argument values
    if [[ ! $ended && ( $split || $option == -* ) ]]; then
        for line in "${own[@]}"; do
            read -r name argument values <<<"$line"
            [[ $name == "$option" && $argument ]] || continue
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
        done
    fi
    # The argument of a target option is the target's to read: no guess.
    for line in "${theirs[@]}"; do
        read -r name argument values <<<"$line"
        if [[ $name == "$option" && $argument ]]; then
            COMPREPLY=()
            return 0
        fi
    done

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
