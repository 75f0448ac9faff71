#!/usr/bin/env python3
"""Scans the product folders (never tests/ or bench/) for faults that each
came back once in code written after they were mended.

The C++ sources are tokenized first, so that a call named in a comment or in
a string literal (a URL's "//" included) is never taken for code, and a call
after such a literal is never missed. Each rule is a small object that walks
the tokens of one file and yields its findings; a new rule is a new class in
RULES with a `name` and a `check(source)` that yields (line, what) for a
SourceFile (its path, folder, tokens, and the project for other files and
its library layout, read from the folders' CMakeLists.txt). A file may do
what a rule forbids when it is on ALLOWED with its reason; an entry whose
file no longer does it is a finding too.

    python3 -B productscan.py --root <source folder> foundation net ...

Prints one line per finding, "path:line: rule: what", then a summary line,
and exits 1 when there was any finding.
"""

import argparse
import os
import re
import sys
from collections import namedtuple

Token = namedtuple("Token", "kind text line")   # kind: ident number string char header punct
Finding = namedtuple("Finding", "path line rule what")
Allowed = namedtuple("Allowed", "rule path reason")

ALLOWED = [
]

SOURCE_SUFFIXES = (".cpp", ".h")


# ---------------------------------------------------------------- tokenizer

_ENCODING_PREFIXES = ("u8", "u", "U", "L")
_PUNCT2 = ("::", "->")


def tokenize(text):
    """The tokens of a C++ source, comments dropped, each with its line.

    Strings (raw ones too) and character literals are single tokens holding
    the whole literal; an #include's <header> is one "header" token."""
    tokens = []
    i, n, line = 0, len(text), 1
    line_start = True            # only blanks so far on this line
    include_pending = False      # after "#include", a <...> is a header name

    def ident_end(j):
        while j < n and (text[j].isalnum() or text[j] == "_"):
            j += 1
        return j

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            line_start = True
            include_pending = False
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and text.startswith("\n", i + 1):      # line splice
            line += 1
            i += 2
            continue
        if text.startswith("//", i):
            # A line comment goes on over a spliced line end.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and text.startswith("\n", i + 1):
                    line += 1
                    i += 1
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue

        start_line = line
        at_line_start = line_start
        line_start = False

        if c.isalpha() or c == "_":
            j = ident_end(i)
            word = text[i:j]
            if j < n and text[j] == '"' and (word == "R" or (word.endswith("R") and word[:-1] in _ENCODING_PREFIXES)):
                end = _raw_string_end(text, j)
                tokens.append(Token("string", text[i:end], start_line))
                line += text.count("\n", i, end)
                i = end
                continue
            if j < n and text[j] in "\"'" and word in _ENCODING_PREFIXES:
                end = _quoted_end(text, j)
                tokens.append(Token("string" if text[j] == '"' else "char", text[i:end], start_line))
                line += text.count("\n", i, end)   # spliced lines
                i = end
                continue
            tokens.append(Token("ident", word, start_line))
            if word in ("include", "include_next", "import") and len(tokens) >= 2 \
                    and tokens[-2].text == "#" and tokens[-2].line == start_line:
                include_pending = True
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            j = i + 1
            while j < n:
                d = text[j]
                if d in "+-" and text[j - 1] in "eEpP":
                    j += 1
                elif d.isalnum() or d in "._" or (d == "'" and j + 1 < n and text[j + 1].isalnum()):
                    j += 1
                else:
                    break
            tokens.append(Token("number", text[i:j], start_line))
            i = j
            continue
        if c in "\"'":
            end = _quoted_end(text, i)
            tokens.append(Token("string" if c == '"' else "char", text[i:end], start_line))
            line += text.count("\n", i, end)   # spliced lines
            i = end
            continue
        if c == "<" and include_pending:
            end = text.find(">", i)
            stop = text.find("\n", i)
            if end >= 0 and (stop < 0 or end < stop):
                tokens.append(Token("header", text[i + 1:end], start_line))
                include_pending = False
                i = end + 1
                continue
        if c == "#" and at_line_start:
            tokens.append(Token("punct", "#", start_line))
            i += 1
            continue
        pair = text[i:i + 2]
        if pair in _PUNCT2:
            tokens.append(Token("punct", pair, start_line))
            i += 2
            continue
        tokens.append(Token("punct", c, start_line))
        i += 1
    return tokens


def _quoted_end(text, i):
    """The index after the "..." or '...' literal that starts at i."""
    quote, j, n = text[i], i + 1, len(text)
    while j < n and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    # An unclosed one (an apostrophe in an #if 0 block) ends before the line end.
    return j if j >= n or text[j] == "\n" else j + 1


def _raw_string_end(text, i):
    """The index after the R"delim(...)delim" literal whose quote is at i."""
    open_paren = text.find("(", i + 1)
    if open_paren < 0:
        return len(text)
    closing = ")" + text[i + 1:open_paren] + '"'
    end = text.find(closing, open_paren + 1)
    return len(text) if end < 0 else end + len(closing)


# ---------------------------------------------------------------- libraries

class LibraryLayout:
    """The project's libraries and what each may use, read from the
    CMakeLists.txt of each folder, so that the build and the scan cannot
    disagree: the DEPS of vr_library(<name> DEPS ...), and what
    target_link_libraries(<name> ...) adds (also through a foreach list).

    A library is a folder below the root whose CMakeLists.txt declares a
    library of the folder's name, or a subfolder that such a library leaves
    out with EXCLUDE and that declares one of its own (tools/worldgen). A
    library folder's main.cpp is not the library's but its program's
    (add_executable(<program> main.cpp)), which may use what the libraries
    linked to it may use."""

    def __init__(self, root):
        self.folder_of = {}     # library name -> folder below the root
        commands_of = {}
        for top in sorted(os.listdir(root)):
            commands = _cmake_commands(os.path.join(root, top))
            if self._declared(commands) != top:
                continue
            self.folder_of[top] = top
            commands_of[top] = commands
            for sub in self._excluded(commands):
                folder = top + "/" + sub
                sub_commands = _cmake_commands(os.path.join(root, folder))
                name = self._declared(sub_commands)
                if name:
                    self.folder_of[name] = folder
                    commands_of[name] = sub_commands
        self.allowed = {}       # folder, or a program's main.cpp -> the folders it may include
        for name, commands in commands_of.items():
            uses = {self.folder_of[d] for d in self._deps(name, commands) if d in self.folder_of}
            self.allowed[self.folder_of[name]] = uses | {self.folder_of[name]}
        everything = [c for commands in commands_of.values() for c in commands]
        self.programs = {}      # a library folder's main.cpp -> the folders its program may include
        for name, commands in commands_of.items():
            for command, args in commands:
                if command == "add_executable" and "main.cpp" in args[1:]:
                    linked = [self.folder_of[d] for d in self._deps(args[0], everything) if d in self.folder_of]
                    self.programs[self.folder_of[name] + "/main.cpp"] = \
                        set().union(*(self.allowed[f] for f in linked))

    def unit(self, path):
        """The library folder, or the program's main.cpp, that a file belongs to, or None."""
        return path if path in self.programs else self.library_folder(path)

    def may_include(self, unit):
        return self.programs[unit] if unit in self.programs else self.allowed[unit]

    def library_folder(self, path):
        """The folder of the library that holds path, the deepest one, or None."""
        best = None
        for folder in self.allowed:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
        return best

    @staticmethod
    def _declared(commands):
        for command, args in commands:
            if command in ("vr_library", "add_library") and args:
                return args[0]
        return None

    @staticmethod
    def _excluded(commands):
        for command, args in commands:
            if command == "vr_library" and "EXCLUDE" in args:
                return args[args.index("EXCLUDE") + 1:]
        return []

    @staticmethod
    def _deps(name, commands):
        deps, loops = set(), []     # loops: (variable, items) of the open foreach blocks
        for command, args in commands:
            if command == "foreach" and args:
                items = [a for a in args[1:] if a not in ("IN", "ITEMS")]
                loops.append((args[0], items))
            elif command == "endforeach" and loops:
                loops.pop()
            elif command == "vr_library" and args[:1] == [name] and "DEPS" in args:
                rest = args[args.index("DEPS") + 1:]
                deps.update(rest[:rest.index("EXCLUDE")] if "EXCLUDE" in rest else rest)
            elif command == "target_link_libraries" and args[:1] == [name]:
                for arg in args[1:]:
                    looped = [items for variable, items in loops if arg == "${%s}" % variable]
                    deps.update(looped[-1] if looped else [arg])
        return deps


_CMAKE_COMMAND = re.compile(r"([A-Za-z_]\w*)\s*\(")
_CMAKE_ARGUMENT = re.compile(r'"(?:\\.|[^"\\])*"|[^\s()"]+')


def _cmake_commands(folder):
    """The (command, arguments) of a folder's CMakeLists.txt, in order;
    none when it has none. Enough of CMake for the library declarations:
    comments dropped, arguments split at blanks, quotes kept."""
    try:
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return []
    text = re.sub(r'#[^\n]*|("(?:\\.|[^"\\])*")', lambda m: m.group(1) or "", text)
    commands, i = [], 0
    while True:
        m = _CMAKE_COMMAND.search(text, i)
        if not m:
            return commands
        depth, j = 1, m.end()
        while j < len(text) and depth:
            if text[j] == '"':
                j = text.find('"', j + 1)
                j = len(text) if j < 0 else j
            elif text[j] in "()":
                depth += 1 if text[j] == "(" else -1
            j += 1
        commands.append((m.group(1).lower(), _CMAKE_ARGUMENT.findall(text[m.end():j - 1])))
        i = j


# ---------------------------------------------------------------- sources

class SourceFile:
    """One product file: its path below the root and its tokens."""

    def __init__(self, project, path, tokens):
        self.project = project
        self.path = path
        self.tokens = tokens

    @property
    def folder(self):
        return self.path.split("/", 1)[0]

    def companion_header(self):
        """The .h beside a .cpp (where its members are declared), or None."""
        if not self.path.endswith(".cpp"):
            return None
        return self.project.file(self.path[:-len(".cpp")] + ".h")

    def has_sequence(self, *texts):
        return any(True for _ in find_sequence(self.tokens, texts))


class Project:
    def __init__(self, root, folders):
        self.root = root
        self.folders = folders
        self.libraries = LibraryLayout(root)
        self._files = {}
        for folder in folders:
            top = os.path.join(root, folder)
            for directory, subdirs, names in os.walk(top):
                subdirs.sort()
                for name in sorted(names):
                    if name.endswith(SOURCE_SUFFIXES):
                        full = os.path.join(directory, name)
                        path = os.path.relpath(full, root).replace(os.sep, "/")
                        with open(full, encoding="utf-8", errors="replace") as f:
                            self._files[path] = SourceFile(self, path, tokenize(f.read()))

    def files(self):
        return [self._files[p] for p in sorted(self._files)]

    def file(self, path):
        return self._files.get(path)


# ---------------------------------------------------------------- token helpers

def find_sequence(tokens, texts):
    """The indexes where the token texts `texts` follow one another."""
    first, count = texts[0], len(texts)
    for i, t in enumerate(tokens):
        if t.text == first and tuple(x.text for x in tokens[i:i + count]) == tuple(texts):
            yield i


def closing(tokens, i):
    """The index of the bracket that closes the one at i ((, [ or {)."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    opening, depth = tokens[i].text, 0
    for j in range(i, len(tokens)):
        if tokens[j].text == opening:
            depth += 1
        elif tokens[j].text == pairs[opening]:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def declared_names(tokens, type_name):
    """Names declared in tokens as type_name, a pointer or reference to it,
    a smart pointer to it (std::unique_ptr<T> f), or assigned a new one
    (auto f = std::make_unique<T>(...), f = new T(...), f.reset(new T))."""
    names = set()
    count = len(tokens)
    for i, t in enumerate(tokens):
        if t.text != type_name or t.kind != "ident":
            continue
        j = i + 1
        while j < count and tokens[j].text in (">", "*", "&", "const"):
            j += 1
        if j < count and tokens[j].kind == "ident":
            names.add(tokens[j].text)
        created = (i > 0 and tokens[i - 1].text == "new") or \
                  (i > 1 and tokens[i - 1].text == "<" and tokens[i - 2].text in ("make_unique", "make_shared"))
        if not created:
            continue
        # A new one assigned: "name = new T" or "name.reset(new T" in the same statement.
        k = i - 1
        while k > 0 and tokens[k].text not in (";", "{", "}"):
            if tokens[k].text == "=" and tokens[k - 1].kind == "ident" and tokens[k + 1].text != "=":
                names.add(tokens[k - 1].text)
                break
            if tokens[k].text == "reset" and k >= 2 and tokens[k - 1].text in (".", "->") \
                    and tokens[k - 2].kind == "ident":
                names.add(tokens[k - 2].text)
                break
            k -= 1
    return names


def member_calls(tokens, names, method):
    """(index of the "(" , line) of every name.method( or name->method(."""
    for i in range(len(tokens) - 3):
        if tokens[i].text in names and tokens[i].kind == "ident" and tokens[i + 1].text in (".", "->") \
                and tokens[i + 2].text == method and tokens[i + 3].text == "(":
            yield i + 3, tokens[i].line


# ---------------------------------------------------------------- rules

class TreeRemoval:
    """QDir::removeRecursively follows links out of the tree it removes;
    util::removeTree removes a link as a link."""
    name = "tree-removal"

    def check(self, source):
        for t in source.tokens:
            if t.kind == "ident" and t.text == "removeRecursively":
                yield t.line, "removes a tree with QDir::removeRecursively, which follows links: use util::removeTree"


class ParsingReader:
    """A file opened for reading in a file that also parses (JSON, NBT, zip,
    images) blocks on a FIFO and reads a device without end; the regular-file
    reader (util::readRegularFile, readRegularFileHead, openRegularFile)
    refuses them at once, with a size cap."""
    name = "parsing-reader"

    PARSERS = [("QJsonDocument", "::", "fromJson"), ("nbt", "::", "read"), ("zip", "::"), ("ZipDirectory",),
               ("QImageReader",), ("loadFromData",), ("fromData",)]
    STREAMS = {"ifstream", "fstream", "basic_ifstream", "basic_fstream", "wifstream", "wfstream"}
    READ_MODES = {"ReadOnly", "ReadWrite"}
    WRITE_MODES = {"WriteOnly", "Append"}
    ADVICE = "read through util::readRegularFile (or readRegularFileHead, openRegularFile), " \
             "or put the file on the allow-list with its reason"

    def check(self, source):
        if not any(source.has_sequence(*p) for p in self.PARSERS):
            return
        tokens = source.tokens
        declarations = list(tokens)
        header = source.companion_header()
        if header is not None:
            declarations += header.tokens
        names = declared_names(declarations, "QFile")
        opens = list(member_calls(tokens, names, "open"))
        # QFile(path).open(...)
        for i in find_sequence(tokens, ("QFile", "(")):
            end = closing(tokens, i + 1)
            if tuple(t.text for t in tokens[end + 1:end + 4]) in ((".", "open", "("), ("->", "open", "(")):
                opens.append((end + 3, tokens[i].line))
        for paren, line in opens:
            if self._reads(tokens[paren + 1:closing(tokens, paren)]):
                yield line, "opens a QFile for reading beside parsing: " + self.ADVICE
        for t in tokens:
            if t.kind == "ident" and t.text in self.STREAMS:
                yield t.line, "reads a file through std::%s beside parsing: %s" % (t.text, self.ADVICE)

    def _reads(self, mode):
        """A mode that does not say it only writes (a variable, say) may read."""
        words = {t.text for t in mode if t.kind == "ident"}
        return bool(words & self.READ_MODES) or not (words & self.WRITE_MODES)


class ImageFromPath:
    """QImage::load(path) opens the file itself, without the regular-file
    reader's refusal of a FIFO or device and its size cap."""
    name = "image-from-path"

    TYPES = ("QImage", "QPixmap")

    def check(self, source):
        tokens = source.tokens
        declarations = list(tokens)
        header = source.companion_header()
        if header is not None:
            declarations += header.tokens
        names = set()
        for type_name in self.TYPES:
            names |= declared_names(declarations, type_name)
        for paren, line in member_calls(tokens, names, "load"):
            if paren + 1 < len(tokens) and tokens[paren + 1].text == "&":
                continue      # load(&device): the caller opened the device
            yield line, "loads an image straight from a path: read it with util::readRegularFile and decode " \
                        "the bytes (loadFromData), or put the file on the allow-list with its reason"


class UpwardInclude:
    """A library includes only itself and the libraries its CMakeLists.txt
    lets it use; a lower one that must tell a higher one something emits a
    signal or calls a std::function it was given. Project headers are
    included as "folder/Name.h", so the quoted includes are the ones read."""
    name = "upward-include"

    def check(self, source):
        libraries = source.project.libraries
        own = libraries.unit(source.path)
        if own is None:
            return
        tokens = source.tokens
        for i in find_sequence(tokens, ("#", "include")):
            if i + 2 >= len(tokens) or tokens[i + 2].kind != "string" or not tokens[i + 2].text.startswith('"'):
                continue
            other = libraries.library_folder(tokens[i + 2].text.strip('"'))
            if other is not None and other not in libraries.may_include(own):
                yield tokens[i].line, "%s may not include %s" % (own, other)


class GameFolderPath:
    """The game folder's layout has one owner, GameFolderLayout: a folder or
    file name of the game folder ("/versions", "mods", "assets/indexes/")
    joined onto the game folder anywhere else is a second copy of it that
    the next change of the layout misses. A literal counts as joined when
    it is added (+, +=) to an operand that names the game folder, or passed
    to a call after an argument that names it, or to a folder's path call
    (QDir(gameDir).filePath) on it. The same names after any other root (a mirror or a web API's
    address, "/mods/search") and as JSON keys are left alone."""
    name = "game-folder-path"

    OWNER = "foundation/GameFolderLayout.cpp"
    NAMES = ("versions", "libraries", "assets", "mods", "resourcepacks", "shaderpacks", "datapacks", "modpacks",
             "saves", "schematics", "crash-reports", "options.txt", "runtime", "servers", "backups", "downloads",
             "cache")
    LITERAL = re.compile(r"^/?(%s)(/.*)?$" % "|".join(re.escape(n) for n in NAMES))
    GAME_FOLDER = re.compile(r"^(m_)?(default)?[gG]ame(Dir|Folder|Root)?(Setting)?$")
    WRAPPERS = {"QStringLiteral", "QLatin1String", "QString", "QStringView"}
    # Where an operand, or the arguments before a literal, begin.
    STOPS = {";", "{", "}", ",", "(", "[", "=", "?", ":", "return", "<", ">", "&", "|", "!"}
    # Calls on a folder whose argument is a path below it (a JSON object's
    # value("versions") is a key, not a path).
    PATH_METHODS = {"filePath", "absoluteFilePath", "mkpath", "mkdir", "exists", "cd", "rmdir"}
    ADVICE = "builds a game-folder path by hand: ask GameFolderLayout for it"

    def check(self, source):
        if source.path == self.OWNER:
            return
        tokens = source.tokens
        for i, t in enumerate(tokens):
            if t.kind != "string" or not self.LITERAL.match(self._text(t.text)):
                continue
            start = self._wrapped_start(tokens, i)
            if self._added_to_game_folder(tokens, start) or self._argument_after_game_folder(tokens, start):
                yield tokens[start].line, self.ADVICE

    @staticmethod
    def _text(literal):
        body = literal[literal.index('"') + 1:-1]
        if literal.startswith("R") or literal[:3] in ('u8R', 'uR"', 'UR"', 'LR"'):
            body = body[body.index("(") + 1:body.rindex(")")]
        return body

    def _wrapped_start(self, tokens, i):
        """The first token of QStringLiteral("...") around the literal at i, or i."""
        if i >= 2 and tokens[i - 1].text == "(" and tokens[i - 2].text in self.WRAPPERS \
                and i + 1 < len(tokens) and tokens[i + 1].text == ")":
            return i - 2
        return i

    def _added_to_game_folder(self, tokens, start):
        j = start - 1
        if j >= 1 and tokens[j].text == "=" and tokens[j - 1].text == "+":
            j -= 1
        if j < 1 or tokens[j].text != "+":
            return False
        return self._names_game_folder(self._operand_before(tokens, j - 1))

    def _argument_after_game_folder(self, tokens, start):
        if start < 1 or tokens[start - 1].text not in ("(", ","):
            return False
        j = self._left_end(tokens, start - 1, (";", "{", "}"))
        if j < 1 or tokens[j].text != "(" or tokens[j - 1].kind != "ident":
            return False
        before = tokens[j + 1:start]
        receiver = []
        if j >= 3 and tokens[j - 2].text in (".", "->") and tokens[j - 1].text in self.PATH_METHODS:
            receiver = self._operand_before(tokens, j - 3)
        return self._names_game_folder(before) or self._names_game_folder(receiver)

    def _operand_before(self, tokens, end):
        """The tokens of the operand that ends at index end."""
        return tokens[self._left_end(tokens, end, self.STOPS) + 1:end + 1]

    @staticmethod
    def _left_end(tokens, end, stops):
        """Walking left from end over whole brackets, the index of the first
        open bracket or token in stops (-1 at the start of the file)."""
        depth, j = 0, end
        while j >= 0:
            text = tokens[j].text
            if text in (")", "]"):
                depth += 1
            elif text in ("(", "["):
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and text in stops:
                break
            j -= 1
        return j

    def _names_game_folder(self, operand):
        return any(t.kind == "ident" and self.GAME_FOLDER.match(t.text) for t in operand)


RULES = [TreeRemoval(), ParsingReader(), ImageFromPath(), UpwardInclude(), GameFolderPath()]


# ---------------------------------------------------------------- the scan

def scan(project, rules, allowed):
    findings = []
    allowances = {(a.rule, a.path) for a in allowed}
    used = set()
    for source in project.files():
        for rule in rules:
            for line, what in rule.check(source):
                if (rule.name, source.path) in allowances:
                    used.add((rule.name, source.path))
                else:
                    findings.append(Finding(source.path, line, rule.name, what))
    for a in allowed:
        # An entry outside the scanned folders is judged by the scan that covers it.
        if (a.rule, a.path) not in used and a.path.split("/", 1)[0] in project.folders:
            findings.append(Finding(a.path, 1, "allow-list",
                                    "on the allow-list for %s but no longer does it, remove the entry" % a.rule))
    return sorted(set(findings))


def main(argv=None, allowed=None):
    parser = argparse.ArgumentParser(description="Scans the product folders for known faults.")
    parser.add_argument("--root", required=True, help="the source folder")
    parser.add_argument("folders", nargs="+", help="product folders below the root")
    args = parser.parse_args(argv)
    missing = [f for f in args.folders if not os.path.isdir(os.path.join(args.root, f))]
    if missing:
        print("productscan: no such folder below %s: %s" % (args.root, ", ".join(missing)), file=sys.stderr)
        return 2
    project = Project(args.root, args.folders)
    findings = scan(project, RULES, ALLOWED if allowed is None else allowed)
    for f in findings:
        print("%s:%d: %s: %s" % f)
    scanned = len(project.files())
    if findings:
        print("productscan: %d finding(s) in %d file(s), %d file(s) scanned"
              % (len(findings), len({f.path for f in findings}), scanned))
        return 1
    print("productscan: no findings, %d file(s) scanned" % scanned)
    return 0


if __name__ == "__main__":
    sys.exit(main())
