#!/usr/bin/env bash
# The shell completions offer every option that a command's --help names: bash (through
# the help itself) each exactly once, zsh in the command's own section.
# Usage: check_completion.sh PNGTOOL PACKAGING_FOLDER. Exits 77 (skipped) when
# bash-completion is not installed.
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "bash-completion is not installed"
  exit 77
fi
pngtool=$1
packaging=$2
# The completion runs "pngtool COMMAND --help" by name.
PATH=$(dirname "$pngtool"):$PATH
source "$bash_completion"
source "$packaging/pngtool.bash"
failed=0

# Options as a help text writes them: after a line start, a space, a bracket or a bar.
options_of() {
  grep -oE '(^|[ [|])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[ [|]//' | sort -u
}

commands=$(pngtool --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
for command in $commands; do
  COMP_WORDS=(pngtool "$command" -)
  COMP_CWORD=2
  COMP_LINE="pngtool $command -"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _pngtool pngtool - "$command"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  if [ "$offered" != "$(sort -u <<<"$offered")" ]; then
    echo "bash offers an option of $command more than once: ${COMPREPLY[*]}"
    failed=1
  fi
  zsh_section=$(sed -n "/^  $command)/,/;;/p" "$packaging/_pngtool")
  for option in $(pngtool "$command" --help | options_of) --help; do
    if ! grep -qx -- "$option" <<<"$offered"; then
      echo "bash does not offer $option for $command (it offers: ${COMPREPLY[*]})"
      failed=1
    fi
    if ! grep -qE -- "(['{,]|^ *')\\(?[^']*\\)?$option[[',}]|,$option\\}" <<<"$zsh_section"; then
      echo "_pngtool does not offer $option for $command"
      failed=1
    fi
  done
done
exit $failed
