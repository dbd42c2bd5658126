// The shell scripts of completion. Each one hands the words up to the cursor to the
// request command, reads the candidates and the directive line, narrows the
// candidates to the typed word and lets the directive decide about blanks, order and
// file names. @NAME@ is the program word, @ID@ the same as a shell identifier and
// @REQ@ the request command.
#include <string>
#include <string_view>

#include "pkg/cli/completion.h"

namespace cli {

namespace {

// Every byte outside ASCII letters, digits and the underscore becomes one underscore, so
// "tessctl-admin" gives "tessctl_admin" and the length never changes. A leading digit is kept: the
// templates put the result behind an underscore wherever it starts a function name.
std::string Identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Explicit ranges keep the result the same in every locale, which isalnum would not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

// One pass over the template. Inserted values go straight to the output and are not scanned again,
// so a value that itself held "@REQ@" would stay as it is.
std::string Fill(std::string_view tmpl, std::string_view name, bool descriptions) {
  const std::string id = Identifier(name);
  // The only effect of `descriptions`: the script text is otherwise the same, and candidates
  // without a TAB simply have no description to show.
  const std::string req = descriptions ? kShellCompRequestCmd : kShellCompNoDescRequestCmd;
  std::string out;
  // The extra 256 bytes are room for values longer than their placeholders ("tessctl" is one
  // longer than "@NAME@"); a bigger result still grows the string.
  out.reserve(tmpl.size() + 256);
  for (std::size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] == '@') {
      // The scripts use "@" themselves, as in "@($pattern)" or PowerShell's "@request". The text
      // up to the next "@" is then no known key, so just this one character is copied, and that
      // next "@" gets its own turn as an opening mark.
      std::size_t end = tmpl.find('@', i + 1);
      if (end != std::string_view::npos) {
        std::string_view key = tmpl.substr(i + 1, end - i - 1);
        const std::string* value = nullptr;
        // `value` may point at this copy, so it has to live until the append below.
        const std::string name_s(name);
        if (key == "NAME") value = &name_s;
        if (key == "ID") value = &id;
        if (key == "REQ") value = &req;
        if (value) {
          out += *value;
          i = end + 1;
          continue;
        }
      }
    }
    // Ordinary text, an "@" with no partner and an unknown key all land here, one character at a
    // time.
    out += tmpl[i++];
  }
  return out;
}

// The literal needs its own delimiter because the script contains )" itself. `directive` starts at
// 1, so a program that fails or prints no directive line counts as an error and offers nothing.
// The `complete` line asks for file names when there are no candidates, which is why bit 4 has to
// switch that default off. For "--flag=va" the word to match is "va"; "--flag=" is put back only
// when "=" is not a word break, since readline then replaces the whole word. With ":" as a break,
// "a:b" is matched in full but inserted as "b".
constexpr std::string_view kBash =
    R"script(# bash completion of @NAME@ command lines, printed by "@NAME@ completion bash".
# Load it into this shell with:  source <(@NAME@ completion bash)

__@ID@_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        # bash-completion keeps "--flag=value" and "a:b" in one word.
        _get_comp_words_by_ref -n =: cur words cword
    else
        local typed=${COMP_LINE:0:COMP_POINT}
        read -ra words <<<"$typed"
        if [[ -z $typed || $typed == *[[:blank:]] ]]; then words+=(""); fi
        cword=$((${#words[@]} - 1))
        cur=${words[cword]}
    fi

    local prog=${words[0]}
    if [[ $prog == "~/"* ]]; then prog=$HOME/${prog#"~/"}; fi
    local out
    out=$("$prog" @REQ@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)

    local -a lines=()
    local line directive=1
    while IFS= read -r line; do lines+=("$line"); done <<<"$out"
    local n=${#lines[@]}
    if ((n > 0)) && [[ ${lines[n - 1]} =~ ^:([0-9]+)$ ]]; then
        directive=${BASH_REMATCH[1]}
        unset 'lines[n-1]'
    fi

    # An error: nothing at all, not even file names.
    if ((directive & 1)); then
        compopt +o default 2>/dev/null
        return 0
    fi
    if ((directive & 2)); then compopt -o nospace 2>/dev/null; fi
    if ((directive & 32)); then compopt -o nosort 2>/dev/null; fi
    if ((directive & 4)); then compopt +o default 2>/dev/null; fi

    if ((directive & 8)); then
        # The candidates are file name extensions.
        local ext pattern=""
        for ext in "${lines[@]}"; do pattern+=${pattern:+|}$ext; done
        compopt -o filenames 2>/dev/null
        if declare -F _filedir >/dev/null 2>&1; then
            _filedir "@($pattern)"
        else
            local f
            while IFS= read -r f; do
                if [[ -d $f ]] || [[ $f == *.* && "|$pattern|" == *"|${f##*.}|"* ]]; then COMPREPLY+=("$f"); fi
            done < <(compgen -f -- "$cur")
        fi
        return 0
    fi
    if ((directive & 16)); then
        # Directories only, inside the one the candidate names, if any.
        compopt -o filenames 2>/dev/null
        if [[ -n ${lines[0]} ]]; then
            mapfile -t COMPREPLY < <(cd -- "${lines[0]}" 2>/dev/null && compgen -d -- "$cur")
        elif declare -F _filedir >/dev/null 2>&1; then
            _filedir -d
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        return 0
    fi

    # The typed word to narrow by: the value part of "--flag=va". Readline replaces
    # only what follows the last word-break character, so the candidates lose that part.
    local word=$cur keep=""
    if [[ $cur == -*=* ]]; then
        word=${cur#*=}
        if [[ $COMP_WORDBREAKS != *=* ]]; then keep=${cur%%=*}=; fi
    fi
    local cut=""
    if [[ $word == *:* && $COMP_WORDBREAKS == *:* ]]; then cut=${word%"${word##*:}"}; fi

    local -a names=() descs=()
    local c name longest=0 with_desc=0
    for c in "${lines[@]}"; do
        name=${c%%$'\t'*}
        [[ -n $name && $name == "$word"* ]] || continue
        names+=("$name")
        if [[ $c == *$'\t'* ]]; then
            descs+=("${c#*$'\t'}")
            with_desc=1
        else
            descs+=("")
        fi
        if ((${#name} > longest)); then longest=${#name}; fi
    done
    ((${#names[@]} > 0)) || return 0

    local i entry width=${COLUMNS:-80}
    for i in "${!names[@]}"; do
        entry=$keep${names[i]#"$cut"}
        # Descriptions only while listing (the second TAB), never in what is inserted.
        if ((${#names[@]} > 1 && with_desc)) && [[ ${COMP_TYPE:-} == 63 && -n ${descs[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$longest" "$entry" "${descs[i]}"
            if ((${#entry} >= width)); then entry="${entry:0:width-5}...)"; fi
        fi
        COMPREPLY+=("$entry")
    done
    return 0
}

complete -o default -F __@ID@_complete @NAME@
)script";

// "#compdef" must stay the very first line, since compinit reads it there. The end of the script
// serves both ways of loading: autoloaded, the file is the function's first body and must call the
// function it has just defined; sourced, it only registers it. `_describe` splits at the first
// plain colon, so name "a:b" with description "c" is passed as "a\:b:c". Bit 32 becomes -V, which
// keeps the given order, and bit 2 an empty suffix instead of a blank. File names follow only if
// nothing matched and bit 4 is clear.
constexpr std::string_view kZsh = R"script(#compdef @NAME@
# zsh completion of @NAME@ command lines, printed by "@NAME@ completion zsh".
# Load it into this shell with:  source <(@NAME@ completion zsh)
# or save it as _@NAME@ in a directory of $fpath before compinit runs.

_@ID@() {
  local prog=${(Q)words[1]}
  [[ $prog == '~/'* ]] && prog=$HOME/${prog#'~/'}
  local cur=${(Q)words[CURRENT]}
  local -a request=("${(@Q)words[2,CURRENT-1]}")
  local out
  out=$("$prog" @REQ@ "${request[@]}" "$cur" 2>/dev/null)

  local -a lines=("${(@f)out}")
  local directive=1
  if (( ${#lines} )) && [[ ${lines[-1]} == :<-> ]]; then
    directive=${lines[-1]#:}
    lines[-1]=()
  fi
  (( directive & 1 )) && return 1

  if (( directive & 8 )); then
    # The candidates are file name extensions.
    _files -g "*.(${(j:|:)lines})"
    return
  fi
  if (( directive & 16 )); then
    if [[ -n ${lines[1]} ]]; then _files -/ -W "${lines[1]}"; else _files -/; fi
    return
  fi

  local -a cands=()
  local c name desc
  for c in "${lines[@]}"; do
    name=${c%%$'\t'*}
    [[ -z $name ]] && continue
    desc=
    [[ $c == *$'\t'* ]] && desc=${c#*$'\t'}
    cands+=("${name//:/\\:}${desc:+:$desc}")
  done

  if (( ${#cands} )); then
    # Match the value part of "--flag=va" only.
    [[ $cur == -*=* ]] && compset -P '*='
    local -a order=() space=()
    (( directive & 32 )) && order=(-V)
    (( directive & 2 )) && space=(-S '')
    _describe $order -t @ID@-candidates 'completions' cands $space && return 0
  fi
  (( directive & 4 )) && return 1
  _files
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
  # Autoloaded from $fpath: this file is the function's body.
  _@ID@ "$@"
else
  compdef _@ID@ @NAME@
fi
)script";

// The final `complete` uses -f, which turns off fish's own file names, so the function must list
// paths itself when there are no candidates and bit 4 is clear. No prefix test is made here,
// because fish filters what the function prints. It compares whole tokens, so for "--dataset=d"
// the candidate "ds-1" is printed as "--dataset=ds-1". With bit 2 and the sole candidate "ds-1",
// the lines "ds-1" and "ds-1." are printed: two matches, so no blank is added. The earlier
// `complete -e` drops old rules for the name before the new one is set.
constexpr std::string_view kFish =
    R"script(# fish completion of @NAME@ command lines, printed by "@NAME@ completion fish".
# Load it into this shell with:  @NAME@ completion fish | source

function __@ID@_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l prog (string replace -r '^~/' "$HOME/" -- $words[1])
    set -e words[1]
    set -l out ($prog @REQ@ $words "$cur" 2>/dev/null)

    set -l directive 1
    if test (count $out) -gt 0; and string match -qr '^:[0-9]+$' -- $out[-1]
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    # An error: nothing at all.
    test (math "bitand($directive, 1)") -ne 0; and return

    if test (math "bitand($directive, 8)") -ne 0
        for ext in $out
            __fish_complete_suffix "$cur" .$ext
        end
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        if test -n "$out[1]"
            pushd $out[1] 2>/dev/null; and begin
                __fish_complete_directories "$cur"
                popd
            end
        else
            __fish_complete_directories "$cur"
        end
        return
    end

    # fish matches whole tokens: the value of "--flag=va" keeps its "--flag=".
    set -l keep (string match -r -- '^-[^=]*=' "$cur")
    set -l found
    for c in $out
        test -n (string split -m 1 \t -- $c)[1]; or continue
        set -a found "$keep$c"
    end
    if test (count $found) -eq 0
        test (math "bitand($directive, 4)") -ne 0; and return
        __fish_complete_path "$cur"
        return
    end
    if test (count $found) -eq 1; and test (math "bitand($directive, 2)") -ne 0
        # fish adds a blank after a sole candidate; a second one that only extends
        # it keeps the cursor right after the first.
        set -l only (string split -m 1 \t -- $found[1])[1]
        printf '%s\n' $only "$only."
        return
    end
    printf '%s\n' $found
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@ID@_complete)'
)script";

// The two kinds of return differ: an empty string keeps PowerShell from falling back to file
// names, while a bare return lets it do so. Errors and an empty result with bit 4 use the first,
// and bits 8 and 16 the second. The result replaces the whole word, so the "--flag=" part is cut
// off for matching and added again afterwards. Text with blanks or special characters is put in
// single quotes with inner ones doubled, so "a b" becomes "'a b'". A sole candidate gets its
// trailing blank here unless bit 2 is set.
constexpr std::string_view kPowerShell =
    R"script(# PowerShell completion of @NAME@ command lines, printed by "@NAME@ completion powershell".
# Load it into this shell with:  @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@NAME@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor; the one being typed goes last, even when empty.
    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.EndOffset -le $CursorPosition })
    $prog = $elements[0].Extent.Text
    $request = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.Extent.Text })
    if ($WordToComplete -ne '' -and $request.Count -gt 0) {
        if ($request.Count -gt 1) { $request = $request[0..($request.Count - 2)] } else { $request = @() }
    }
    $word = $WordToComplete
    # Older PowerShell drops empty arguments of native commands.
    if ($word -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $typed = '""' } else { $typed = $word }

    $out = @(& $prog @REQ@ @request $typed 2>$null)
    $directive = 1
    if ($out.Count -gt 0 -and $out[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        if ($out.Count -gt 1) { $out = $out[0..($out.Count - 2)] } else { $out = @() }
    }
    if ($directive -band 1) { return '' }

    $keep = ''
    if ($word -match '^(-[^=]*=)(.*)$') { $keep = $Matches[1]; $word = $Matches[2] }
    if ($directive -band (8 + 16)) { return }

    $found = @(foreach ($c in $out) {
        $parts = $c -split "`t", 2
        $name = $parts[0]
        if (-not $name -or -not $name.StartsWith($word)) { continue }
        $desc = if ($parts.Count -gt 1 -and $parts[1]) { $parts[1] } else { $name }
        [pscustomobject]@{ Name = $name; Description = $desc }
    })
    if ($found.Count -eq 0) {
        if ($directive -band 4) { return '' }
        return
    }
    if (-not ($directive -band 32)) { $found = @($found | Sort-Object Name) }
    foreach ($f in $found) {
        $text = $keep + $f.Name
        if ($text -match '[\s''"`$(){};|&<>@#,]') { $text = "'" + ($text -replace "'", "''") + "'" }
        if ($found.Count -eq 1 -and -not ($directive -band 2)) { $text += ' ' }
        [System.Management.Automation.CompletionResult]::new($text, $f.Name, 'ParameterValue', $f.Description)
    }
}
)script";

}  // namespace

// For "tessctl" this defines `__tessctl_complete` and ties it to the word "tessctl"; the
// identifier form is used only for the function.
std::string GenBashCompletion(std::string_view name, bool descriptions) {
  return Fill(kBash, name, descriptions);
}
// The function is `_tessctl` here, with one underscore, to agree with the file name `_tessctl`
// under which zsh autoloads it.
std::string GenZshCompletion(std::string_view name, bool descriptions) {
  return Fill(kZsh, name, descriptions);
}
// Fish shares the function name `__tessctl_complete` with bash, which does no harm as each shell
// loads its own script.
std::string GenFishCompletion(std::string_view name, bool descriptions) {
  return Fill(kFish, name, descriptions);
}
// This template has no @ID@, since the completer is a script block without a name.
std::string GenPowerShellCompletion(std::string_view name, bool descriptions) {
  return Fill(kPowerShell, name, descriptions);
}

}  // namespace cli
