/*
 * Supplies the text of --help as one constant and returns it as a string. The constant is private
 * to this source file, so HelpText is the way to reach it from elsewhere. Nothing in it is
 * computed: options, record formats, conflict rules and exit statuses are written out by hand, and
 * a change to any of them in the program has to be repeated here. Scripts may rely on the record
 * formats and the exit statuses it describes, so an edit to those passages changes a promise to
 * users and not only its wording.
 */
#include "tools/rename/RenameOptions.h"

namespace Rename {

namespace {

// The text of --help.
constexpr char kHelpText[] =
    R"(Usage: kelmo-regex-rename [-e EXPRESSION | -f FILE] -r TEMPLATE [--tsv | --json] [PATH ...]
       kelmo-regex-rename --preset NAME|FILE [-e EXPRESSION | -f FILE] [-r TEMPLATE] [PATH ...]
       kelmo-regex-rename [-e EXPRESSION | -f FILE] -r TEMPLATE -0 [--tsv | --json] < PATHS
       kelmo-regex-rename ... --companions
       kelmo-regex-rename ... --apply
       kelmo-regex-rename ... --skip-conflicts
       kelmo-regex-rename --from-list FILE|- [--tsv | --json | --csv] [--apply]
       kelmo-regex-rename --undo [JOURNAL]
       kelmo-regex-rename --history
       kelmo-regex-rename --list-presets

Renames files with a regular expression and a replacement template, as the Kelmo RegEx
Tester's Replace mode rewrites its test string. Only the file name, the last component
of each path, is rewritten; the file stays in its folder. Without --apply nothing is
touched: the plan is shown.

The expression and the template
  -e, --expression EXPRESSION  the expression, in the locale's character set
  -f, --file FILE              an expression file, read as the window reads lastexp.txt
  With neither, the lastexp.txt beside the installed programs: the expression last
  typed in the window. It is trimmed as the window trims it.
  -r, --replace TEMPLATE       the template of the new name ($1, ${title}, \U1, ...);
                               an empty template deletes what matched
  --preset NAME|FILE           the expression and the template from a preset in
                               Replace mode: the user's or a shipped one by NAME, or
                               a preset FILE (an argument with a "/" or ending in
                               .preset); -e, -f and -r given too override the
                               preset's (a preset in Find mode needs -r)
  --then NAME|FILE             pass the new names on to another preset, as a
                               preset's "then:" line does; give it again for
                               more, in order
  --list-presets               list the presets, one a line:
                                 NAME <tab> user|shipped <tab> N tests <tab> DESCRIPTION
  Presets are kept as kelmo-regex-batch keeps them; kelmo-regex-batch --check runs
  their tests.
  Names are converted from the locale's character set to the ANSI code page and
  back, as kelmo-regex-batch converts its lines.

The paths
  PATH ...     the files (or folders, or symbolic links themselves) to rename
  none given   one path a line from standard input (LF or CR LF)
  -0, --null   paths from standard input, each ended by a zero byte (find -print0)
  A folder given is renamed itself, not its files. A folder among the paths given
  that nothing renames ("Show", ".") gets a hint, once, with the commands that take
  its files: Show/*, or find Show -type f -print0 | kelmo-regex-rename -0 ...

Companion files
  --companions  a renamed video takes along the files beside it whose names begin
                with its name without its extension, then a dot: each gets the
                video's new stem and keeps its own tail ("Film.mkv" -> "Movie.mkv"
                takes "Film.en.srt" to "Movie.en.srt"). They are looked up in the
                video's folder, given among the paths or not, and each is a record
                of the plan of its own, after the paths given, with the same
                conflicts and in the same journal (--undo takes them back too).
    videos:     .3gp .avi .divx .flv .m2ts .m4v .mkv .mov .mp4 .mpeg .mpg .ogv
                .rmvb .ts .vob .webm .wmv
    companions: subtitles .srt .ass .ssa .sub .idx .vtt, .nfo, and posters .jpg
                .jpeg .png; the tail before the extension is free (.en.srt,
                .poster.jpg), but it begins with a dot ("Film-poster.jpg" stays)
    Extensions are compared in any case; names and stems byte for byte. A file
    that could follow two videos follows the one with the longer stem. Nothing
    follows a video whose stem stays (Film.avi -> Film.mkv).
    A companion given among the paths too is renamed once: it follows its video
    when the expression gives it the same new name or does not match it.

The plan: one record a path, on standard output
  on a terminal, for reading:
    rename     PATH -> NEW NAME
    unchanged  PATH (no match | same name)
    CONFLICT   PATH -> NEW NAME: REASON
  --tsv (the default when standard output is not a terminal), fields separated by tabs:
    rename <tab> PATH <tab> NEW NAME
    unchanged <tab> PATH <tab> NAME <tab> no match | same name
    conflict <tab> PATH <tab> NEW NAME <tab> REASON
    In every field a backslash, tab, CR and LF are written as \\, \t, \r and \n.
  --json, one object a line (UTF-8 whatever the locale):
    {"path":"a/x.avi","status":"rename","new":"y.avi"}
    {"path":"a/z.avi","status":"unchanged","new":"z.avi","reason":"no match"}
    {"path":"a/w.avi","status":"conflict","new":"y.avi","reason":"..."}
  --csv, the exported plan: a header line, then
    FOLDER,OLD NAME,NEW NAME,STATUS,REASON
    with the real folder, the status rename, unchanged or conflict, the reason empty
    for a rename, and a field that holds a comma, a quote or a line break in quotes
    (a quote inside doubled), as a spreadsheet writes it; names as they are (UTF-8).
    --from-list takes it back.
  When a path reaches its folder through a symbolic link, the real folder is shown
  beside it: PATH (in FOLDER) on a terminal, a fifth field after the reason (empty
  for a rename) with --tsv, and "folder":"FOLDER" with --json.
  A companion (--companions) shows the video it follows: PATH (follows VIDEO) on a
  terminal, a sixth field after the folder (empty without a link) with --tsv, and
  "follows":"VIDEO" with --json.
  The summary goes to standard error: "N paths: R to rename, U unchanged, C in conflict".

Conflicts: any conflict refuses the whole --apply, unless --skip-conflicts leaves it out
  - two paths would get the same new name
  - the new name exists already and is not renamed away in the same run
  - the new name is empty, ".", "..", holds "/" or a zero byte, or is longer than the
    file system allows
  - the name or the template holds characters that the code page cannot hold, or the
    new name characters that the locale's character set cannot hold: no name is ever
    written with "?" in place of a character
  - the expression failed on the name
  - the path does not exist, is given twice, or cannot be renamed (no permission to
    write its folder, a read-only file system, an immutable or append-only attribute)
  - on a file system that does not tell names apart by case (exFAT, FAT, SMB shares):
    two new names that differ only in case, or a new name that another file has in
    another case; a name whose case alone changes is renamed through a temporary name
  - on a FAT, exFAT or NTFS drive or an SMB share, a new name that it cannot hold:
    one with " * : < > ? \ | or a control character, a trailing dot or space that
    it drops or refuses (FAT: both; exFAT: dots, unless mounted with keep_last_dots,
    or through FUSE: none; NTFS, SMB: both), or more than 255 UTF-16 units. The
    reason names the character and the file system, as in 'the new name holds ":",
    which exFAT cannot hold'. The file system is the folder's own (for a FUSE
    mount: its subtype, or its device's type)
  - run by root: the folder is reached through a symbolic link that another user owns,
    or through a link in a folder that others can write
  - --companions: the expression gives a companion another name than its video
    does; two videos with one stem give a companion different names; the video
    that a companion follows is in conflict

Conflicts left out, lists of renames
  --skip-conflicts
               leave the files in conflict out: they keep their names, and the plan
               of the others is made again as if they stayed, so that a chain or a
               cycle that loses a member is judged again (in a->b, b->c where b->c
               conflicts, a->b conflicts too once b stays); what that puts in
               conflict is left out as well, and a companion goes with its video.
               Each shows as unchanged with "left out: REASON"; --apply renames the
               rest, and "left out N files in conflict" goes to standard error.
  --from-list FILE
               take the renames from a list (FILE "-": standard input) in place of
               an expression and paths: UTF-8 text, one rename a line, the old path
               and the new name separated by a tab or a comma (the first line tells
               which), quoted as a spreadsheet quotes ("a, b.avi"); a byte order
               mark, empty lines and a header line ("old name,new name") are
               skipped. The exported plan (--csv, or its tab-separated form) is read
               too: its lines whose status is not rename keep their names. The list
               is planned like any other plan, with the same conflicts, journal and
               undo; a line that names no file, a new name with "/", two lines with
               one new name, a line that is not UTF-8 or gives no new name is a
               conflict that names its line ("line 3: ..."), and nothing is renamed
               until it is resolved or left out (--skip-conflicts).

  --apply      carry out the plan when it has no conflicts. Chains (a->b, b->c) are
               taken in order, cycles (a->b, b->a) through a temporary name in the same
               folder. A rename never replaces a file, even one that another program
               creates meanwhile. A step that the file system refuses says why, naming
               the character it cannot hold where there is one. Each step is written
               to a journal and synced before it is taken; the journal is kept in
               $XDG_STATE_HOME/kelmo-regex-tester (default
               ~/.local/state/kelmo-regex-tester). The run stops at the first failure
               and says which files were renamed and which were not.
  --undo [JOURNAL]
               reverse the newest run that is not undone yet (a second --undo goes
               one run further back), or the one whose journal is named. Also after a
               run that was killed half-way, temporary names included. On a file
               system without hard links (exFAT, FAT) a rename first claims its new
               name (undo: the old name) with an empty file, which the rename then
               replaces; each claim is journaled before it is made, and an empty file or
               folder that a killed run or undo left at a claimed name is removed. Only
               files that are still where the run left them (the same file, by device
               and inode) are moved back, never onto another file; the rest, such as
               files renamed again by a later run, are reported and left where they
               are. Undoing a journal twice changes nothing the second time.
               Replug rule: after a drive was unplugged and plugged back (or a reboot)
               its files have new inode numbers; a file at the name the run gave it
               is then taken for the run's file when it has the size and modification
               time the journal recorded, on the same volume (its UUID, or else its
               block device).
               Lock: a run holds its journal locked until it ends, and an undo while
               it works; an undo of a journal in use is refused and moves nothing.
               Only the user's own journals are read (a regular file that neither
               group nor others can write); a journal with a damaged or forged record
               is refused, naming the line, and nothing is moved.
  --history    list the runs whose journals are kept, newest first, one a line:
                 WHEN <tab> STATE <tab> N files <tab> FOLDER <tab> JOURNAL
               STATE is complete, stopped (half-way, or killed), running (its run or an
               undo of it holds the journal now) or undone (--undo put every file
               back); FOLDER holds every file the run renamed. Give the
               JOURNAL to --undo to reverse an older run.
  -h, --help   this text
  --version    the program's version

Exit status
  0  the plan has no conflicts (with --apply: every rename was made); --undo: every
     file is back at its old name; --history, --list-presets: listed
  1  the expression is empty, does not compile, or holds characters that the code page
     cannot hold; nothing is touched
  2  a usage error, an expression file, preset, list of paths or journal that cannot
     be read or is refused, a history folder that cannot be read, a journal that cannot be
     written (then nothing was renamed), or output that cannot be written
  3  the plan has conflicts; with --apply nothing was renamed
  4  --apply stopped half-way (run --undo to go back), or --undo could not restore
     every file (each is named on standard error)
  5  --skip-conflicts left files in conflict out, and the plan of the others has no
     conflicts (with --apply: every rename of the others was made)

Example: "Title (1999).avi" becomes "1999 - Title.avi"
  $ ls ~/Videos
  Alien (1979).avi  Heat (1995).mkv  notes.txt
  $ cd ~/Videos
  $ kelmo-regex-rename -e '^(.+?) \((\d{4})\)' -r '$2 - $1' *
  rename     Alien (1979).avi -> 1979 - Alien.avi
  rename     Heat (1995).mkv -> 1995 - Heat.mkv
  unchanged  notes.txt (no match)
  3 paths: 2 to rename, 1 unchanged, 0 in conflict
  $ kelmo-regex-rename -e '^(.+?) \((\d{4})\)' -r '$2 - $1' --apply *
  (the same plan)
  renamed 2 files; journal: /home/you/.local/state/kelmo-regex-tester/....journal
  $ ls
  1979 - Alien.avi  1995 - Heat.mkv  notes.txt
  $ kelmo-regex-rename --undo
  restored 2 files, 0 at their old names already, 0 not restored; journal: ...
  With a folder tree: find ~/Videos -name '*.avi' -print0 | kelmo-regex-rename -0 ...
)";

}  // namespace

// The text is a raw string literal, so what stands in the source is what the user sees: the
// backslashes of "\U1" and "\t" need no doubling, and indentation and line breaks are printed as
// they are. The literal opens directly before "Usage", since a line break there would print as an
// empty first line. A closing parenthesis directly followed by a double quote would end the
// literal early; where an edit needs that pair, the literal has to get a delimiter of its own. The
// placeholder "<tab>" is spelled out because a real tab would look like spaces.
std::string HelpText() {
  // The array is converted to a std::string here, so each call returns a copy that the caller owns
  // and may change without touching the constant. The conversion stops at the first zero byte, so
  // the text must not contain one; it speaks of a zero byte in words. The text ends with a line
  // feed, so it can be written out without adding another.
  return kHelpText;
}

}  // namespace Rename
