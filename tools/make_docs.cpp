// Writes the manual page zirk.1 and the bash completion for zirk from the option table that
// --help prints, so the three never disagree: make_docs DIR
#include <fstream>
#include <iostream>
#include <string>

#include "host/options.h"
#include "host/sound_format.h"

namespace {

// Text for troff: a backslash doubled, a leading dot or quote kept from being a request, and a
// hyphen in an option name made a minus sign.
std::string Roff(const std::string& text) {
    // Works one character at a time, so `--no-autoexec` comes out as `\-\-no\-autoexec`. Every
    // hyphen is changed, including those in ordinary help text.
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            // `\e` prints the escape character itself, where a bare backslash would start a troff
            // escape.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // This has to follow the loop: put in earlier, the backslash of `\&` would itself become `\e`.
    // `\&` prints nothing but moves the dot or quote off the start of the line, so `.mod` becomes
    // `\&.mod`. The empty test comes first because `out[0]` is read next.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The literals here are already troff and carry their own escapes, so they must not go through
// `Roff`. Strings taken from `host` do go through it, except the one-character short names.
void WriteManual(std::ostream& out) {
    // The empty argument is the page's date field. `substr` takes at most ten characters, so a
    // shorter version text is used whole.
    out << ".TH ZIRK 1 \"\" \"" << Roff(host::VersionText().substr(0, 10))
        << "\" \"User Commands\"\n"
        << ".SH NAME\nzirk \\- play MOD and S3M modules on an emulated PC with a Gravis "
           "Ultrasound\n"
        << ".SH SYNOPSIS\n.B zirk\n[\\fIoptions\\fR] \\fIMODULE\\fR... | \\fIPATTERN\\fR | "
           "\\fB@\\fR\\fILIST\\fR\n"
        << ".SH DESCRIPTION\n"
        << "ZIRK plays ProTracker MOD and Scream Tracker 3 S3M modules the way a 32-bit DOS player "
           "did on a Gravis Ultrasound, on an emulated PC with a software GF1 synthesizer. The "
           "status screen shows the song, the card and every channel.\n.PP\n"
        << "Several modules are played in turn. A quoted DOS wildcard pattern plays each match; "
           "\\fB@\\fR\\fILIST\\fR plays the modules a list file names, one a line. Options may "
           "stand before or after the modules; \\fB\\-\\-\\fR ends them.\n.PP\n"
        << "With \\fB\\-o\\fR the music is rendered as fast as the machine can into a sound file "
           "(WAV, FLAC, Ogg Vorbis, Opus, MP3 or AIFF, by the name's extension or "
           "\\fB\\-\\-format\\fR), written beside its name and renamed into place at the end: a "
           "run that made no music leaves an existing file as it was, and an output that names "
           "an input is refused. A render stopped by Ctrl+C, SIGTERM or a full disk keeps what "
           "it made.\n"
        << ".SH OPTIONS\n";
    for (const host::OptionSpec& option : host::OptionTable()) {
        // `.TP` takes the next input line as the tag and what follows as its indented text. The
        // names and the value must therefore stay on one line, with the help starting on a new
        // one.
        out << ".TP\n";
        // A short name of 0 means the option has only its long form.
        if (option.shortName != 0) out << "\\fB\\-" << option.shortName << "\\fR, ";
        out << "\\fB" << Roff("--" + std::string(option.longName)) << "\\fR";
        if (!option.valueName.empty())
            out << " \\fI" << Roff(std::string(option.valueName)) << "\\fR";
        out << "\n" << Roff(std::string(option.help)) << "\n";
    }
    out << ".SH KEYS\n"
        << Roff(std::string(host::KEYS_TEXT)) << "\n"
        << ".SH EXIT STATUS\n0 when the music played; 2 for a command line that is refused; 1 "
           "when the emulated PC cannot start or a render's file ran out of room; 130 and 143 "
           "for a render stopped by SIGINT and SIGTERM; 255 for the player's own error reports "
           "and its usage text.\n"
        << ".SH EXAMPLES\n.nf\nzirk song.mod\nzirk \\-o song.flac song.mod\n"
           "zirk \\-\\-length 60 \\-o mix.ogg *.mod\nzirk \\-o \\- song.s3m | sox \\- out.mp3\n"
           "zirk \\-o renders/ \\-\\-jobs 4 *.mod *.s3m\n.fi\n"
        << ".SH ENVIRONMENT\n.TP\n.B ULTRASND\nthe card as the player looks for it; set from "
           "\\fB\\-\\-card\\fR unless given or \\fB\\-\\-no\\-autoexec\\fR\n";
}

// Gathers the word lists first, then prints the script around them.
void WriteCompletion(std::ostream& out) {
    // Each entry is added with its separator in front, and `substr(1)` drops the first one below.
    // That call throws on an empty string, so the tables must yield at least one option, one
    // `FILE` option and one sound format.
    std::string all, files, formats;
    for (const host::OptionSpec& option : host::OptionTable()) {
        const std::string name = "--" + std::string(option.longName);
        all += " " + name;
        if (option.shortName != 0) all += std::string(" -") + option.shortName;
        // The value name decides this, by exact match: an option whose value is called anything
        // else gets no file name completion here. With short name `o`, a matching option adds its
        // long name and then `|-o`.
        if (option.valueName == "FILE") {
            files += "|" + name;
            if (option.shortName != 0) files += std::string("|-") + option.shortName;
        }
    }
    for (const host::SoundFormatInfo& format : host::SOUND_FORMATS) {
        formats += " " + std::string(format.name);
    }
    // The script looks at the previous word first, since the current one may be that option's
    // value, then offers options after a hyphen, and otherwise modules and directories. The cases
    // for values other than `FILE` are written by hand: a new option of that kind needs its own
    // entry, or its value is completed as a module name.
    out << "# bash completion for zirk, made from its option table\n"
        << "_zirk() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    case $prev in\n"
        << "        " << files.substr(1) << ")\n"
        << "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
        << "        --format) COMPREPLY=($(compgen -W \"" << formats.substr(1)
        << "\" -- \"$cur\")); return ;;\n"
        << "        --audio) COMPREPLY=($(compgen -W \"default null\" -- \"$cur\")); return ;;\n"
        << "        --rate|--gain|--jobs|--latency|--length|--card) return ;;\n"
        << "    esac\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << all.substr(1) << " --\" -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    local IFS=$'\\n'\n"
        << "    COMPREPLY=($(compgen -f -X '!*.@(mod|MOD|s3m|S3M|Mod|S3m)' -- \"$cur\")"
           " $(compgen -d -- \"$cur\"))\n"
        << "}\n"
        << "shopt -s extglob\n"
        << "complete -o filenames -F _zirk zirk\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_docs DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::ofstream manual(dir + "/zirk.1");
    WriteManual(manual);
    std::ofstream completion(dir + "/zirk.bash");
    WriteCompletion(completion);
    // A stream that could not be opened tests false, so a directory that does not exist gives 1;
    // it is not created.
    return manual && completion ? 0 : 1;
}
