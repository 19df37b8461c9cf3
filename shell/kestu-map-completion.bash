# bash completion for kestu-map, installed under its name, as
# bash-completion loads a command's completion by the command's name.

_kestu_map() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  compopt -o filenames 2>/dev/null
  if [[ $previous == -o ]]; then
    # The page: a directory on the way, or an .html name.
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.html' -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    if ((COMP_CWORD == 1)); then
      mapfile -t COMPREPLY < <(compgen -W '--help --version -o --' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W '-o --' -- "$cur")
    fi
    return
  fi
  # OLD and LISTING: any file, as listings are named as their owners like,
  # but the names files beside them.
  mapfile -t COMPREPLY < <(compgen -f -X '*.names' -- "$cur")
}

complete -F _kestu_map kestu-map
