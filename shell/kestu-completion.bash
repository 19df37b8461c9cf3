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

# Whether the file $1 begins as a listing does (its first lines as kestu
# writes them, with CR LF or LF), which kestu-dir may replace.
_kestu_is_listing() {
  local head
  head=$(head -c 256 -- "$1" 2>/dev/null | tr -d '\r') || return 1
  [[ $head =~ ^$'\n'*ROOT\ *$'\t'\ [0-9]+$'\n''<>-' ]]
}

# kestu-dir's PATH: directories to go on into, and the listings there, but
# no dotfiles unless what was typed begins with a dot.
_kestu_dir_complete_path() {
  local cur=$1 name base
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    base=${name##*/}
    [[ $base == . || $base == .. || ($base == .* && ${cur##*/} != .*) ]] && continue
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
    elif [[ -f $name ]] && _kestu_is_listing "$name"; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$cur")
}

# kestu-dir [OPTIONS] DIR [PATH [-n MASK]]: its options before PATH, a
# directory, then PATH, then kestu's -n.
_kestu_dir() {
  local cur=${COMP_WORDS[COMP_CWORD]} word i operands=0 is_options_over=0 is_n_given=0
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((operands >= 2)); then
      [[ $word == -[nN] ]] && is_n_given=1
      continue
    fi
    if ((!is_options_over)) && [[ $word == -- ]]; then
      is_options_over=1
    elif ((!is_options_over && operands == 1)) && [[ $word == -[nN] ]]; then
      operands=2
      is_n_given=1
    elif ((!is_options_over)) && [[ $word == -?* ]]; then
      [[ $word == --help || $word == --version ]] && return
    else
      ((operands++))
    fi
  done
  # A mask is plain text; after PATH only -n is kestu-dir's to offer.
  if ((operands >= 2)); then
    ((is_n_given)) || mapfile -t COMPREPLY < <(compgen -W '-n' -- "$cur")
    return
  fi
  if ((!is_options_over)) && [[ $cur == -* ]]; then
    local options='--names --hidden --help --version --'
    ((operands == 1)) && options+=' -n'
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  if ((operands == 0)); then
    compopt -o filenames 2>/dev/null
    local dir
    while IFS= read -r dir; do
      local base=${dir##*/}
      [[ $base == . || $base == .. || ($base == .* && ${cur##*/} != .*) ]] && continue
      COMPREPLY+=("$dir")
    done < <(compgen -d -- "$cur")
    return
  fi
  _kestu_dir_complete_path "$cur"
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
