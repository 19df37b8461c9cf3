# bash completion for kestu, kestu-dir, kestu-diff, kestu-export and
# kestu-catalog.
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

# The commands that read kept listings: their options, else a listing file
# anywhere, but the names files that lie beside listings. $1: the options
# besides --help and --version.
_kestu_complete_listings() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$1 --help --version" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '*.names' -- "$cur")
  fi
}

_kestu_diff() {
  _kestu_complete_listings '--csv --aliases --ignore-time'
}

_kestu_export() {
  _kestu_complete_listings '--csv --json'
}

# kestu-catalog: its commands, each command's options, listing files for
# add, and the catalogue's volumes where a command names one.
_kestu_catalog() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" catalog=() word i operands=0
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --catalog | --volume | --date | --host)
        [[ $word == --catalog ]] && catalog=(--catalog "${COMP_WORDS[i + 1]}")
        ((i++)) ;;
      -*) ;;
      *) [[ -z $command ]] && command=$word || ((operands++)) ;;
    esac
  done
  case $previous in
    --catalog) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --volume | --date | --host) return ;;
  esac
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'add find volumes note history copies remove rename check
      --catalog --help --version' -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    local options
    case $command in
      add) options='--volume --date' ;;
      find) options='--all --name --host --csv --json' ;;
      remove) options='--date' ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options --catalog" -- "$cur")
    return
  fi
  case $command in
    add) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    note | history | remove | rename)
      ((operands == 0)) || return
      local volumes
      volumes=$(kestu-catalog "${catalog[@]}" volumes 2>/dev/null | sed -n 's/^\([^ ][^ ]*\).*/\1/p')
      mapfile -t COMPREPLY < <(compgen -W "$volumes" -- "$cur") ;;
  esac
}

complete -F _kestu kestu
complete -F _kestu_dir kestu-dir
complete -F _kestu_diff kestu-diff
complete -F _kestu_export kestu-export
complete -F _kestu_catalog kestu-catalog
