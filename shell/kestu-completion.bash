# bash completion for kestu, kestu-dir, kestu-diff and kestu-export.
# Installed under each name, as bash-completion loads a command's completion
# by the command's name.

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
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "${COMP_WORDS[1]}")
    return
  fi
  local dir=${COMP_WORDS[1]}
  dir=${dir/#\~/$HOME}
  _kestu_complete_arguments 2 "$dir"
}

# The commands that read kept listings: their options, else a listing file
# anywhere. $1: the options besides --help and --version.
_kestu_complete_listings() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$1 --help --version" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_kestu_diff() {
  _kestu_complete_listings --csv
}

_kestu_export() {
  _kestu_complete_listings '--csv --json'
}

complete -F _kestu kestu
complete -F _kestu_dir kestu-dir
complete -F _kestu_diff kestu-diff
complete -F _kestu_export kestu-export
