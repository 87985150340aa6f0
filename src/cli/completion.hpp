// The shell completion scripts of the program, made from the option rows, so that every
// option the program has is offered and no other: its long and short names, and after an
// option that takes a value its choices (--format's formats, --preset's presets), file names
// for a FILE and folder names for a DIR, and nothing for a number. `tarvolk --completion
// bash` prints one; the build writes both beside the program for installation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/option_rows.hpp"

namespace tarvolk {

// The bash script: a function _tarvolk that fills COMPREPLY from COMP_WORDS and COMP_CWORD,
// registered with `complete -F _tarvolk tarvolk`. It needs bash 4 and nothing of the
// bash-completion package. "--name=value" completes its value as "--name value" does.
std::string bashCompletion();

// The zsh script for a folder of $fpath (the file _tarvolk): "#compdef tarvolk" and one
// _arguments word per option, with each option's help words as its description.
std::string zshCompletion();

// The script of the shell named shell ("bash" or "zsh", the choices of --completion), or
// nothing for another name.
std::optional<std::string> completionScript(std::string_view shell);

// How an option's description reads in a completion menu: its whole help, the numbers of
// its row filled in, on one line, without a closing full stop.
std::string completionDescription(const OptionRow& row);

}  // namespace tarvolk
