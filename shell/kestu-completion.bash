# bash completion for kestu and kestu-dir. Installed under both names, as
# bash-completion loads a command's completion by the command's name.

# Completes the kestu argument under the cursor. $1: the index in COMP_WORDS
# of kestu's first argument; $2: the directory kestu will run in.
_kestu_complete_arguments() {
  local first=$1 dir=$2
  local cur=${COMP_WORDS[COMP_CWORD]}
  local position=$((COMP_CWORD - first))
  COMPREPLY=()
  # A mask is plain text: nothing to offer.
  ((position > 0)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == -[nN] ]] && return
  if ((position == 0)); then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '--help --version -n' -- "$cur")
    else
      # A listing name is a plain file name in the directory kestu runs in.
      local name
      while IFS= read -r name; do
        [[ -f $dir/$name ]] && COMPREPLY+=("$name")
      done < <(cd -- "$dir" 2>/dev/null && compgen -f -- "$cur")
    fi
  elif ((position == 1)) && [[ ${COMP_WORDS[first]} != -[nN] && ${COMP_WORDS[first]} != --* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-n' -- "$cur")
  fi
}

_kestu() {
  _kestu_complete_arguments 1 .
}

_kestu_dir() {
  if ((COMP_CWORD == 1)); then
    if [[ ${COMP_WORDS[1]} == --* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "${COMP_WORDS[1]}")
      return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "${COMP_WORDS[1]}")
    return
  fi
  local dir=${COMP_WORDS[1]}
  COMPREPLY=()
  [[ $dir == --help || $dir == --version ]] && return
  dir=${dir/#\~/$HOME}
  _kestu_complete_arguments 2 "$dir"
}

complete -F _kestu kestu
complete -F _kestu_dir kestu-dir
