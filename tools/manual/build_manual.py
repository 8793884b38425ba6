#!/usr/bin/python3
"""Builds Resources/manual/MANUAL.html from the readable source manual.md.

    build_manual.py [--source FILE] [--out FILE]

The source is a small part of Markdown: headings ("#", "##", "###") ending in "{#id}", which the
manual panel lists and jumps to; paragraphs of consecutive lines; lists of "- " items (an item
continues on lines indented by two spaces); **bold** and `code` inside a line. Text is escaped, so
the page holds no markup the source did not ask for. The same source builds the same bytes.
"""

import argparse
import html
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SOURCE = os.path.join(HERE, "manual.md")
DEFAULT_OUT = os.path.join(HERE, "..", "..", "Resources", "manual", "MANUAL.html")

HEADING = re.compile(r"^(#{1,3}) (.+?) \{#([a-z0-9-]+)\}$")
STYLE = """body { margin: 0 auto; max-width: 46em; padding: 1.5em 2em 4em; background: #1a1a1a; color: #d8d8d8;
       font: 15px/1.55 "DejaVu Sans", sans-serif; }
h1, h2, h3 { color: #ffffff; line-height: 1.25; margin: 1.6em 0 0.5em; }
h1 { font-size: 1.8em; color: #ffb000; }
h2 { font-size: 1.35em; border-bottom: 1px solid #333333; padding-bottom: 0.2em; }
h3 { font-size: 1.1em; }
code { font-family: "DejaVu Sans Mono", monospace; background: #262626; padding: 0 0.25em; border-radius: 3px; }
strong { color: #ffffff; }
ul { padding-left: 1.4em; }
li { margin: 0.25em 0; }
a { color: #6fa8ff; }"""


class SourceError(Exception):
    pass


def inline(text):
    out, pos = [], 0
    for match in re.finditer(r"`([^`]+)`|\*\*([^*]+)\*\*", text):
        out.append(html.escape(text[pos:match.start()], quote=False))
        if match.group(1) is not None:
            out.append("<code>%s</code>" % html.escape(match.group(1), quote=False))
        else:
            out.append("<strong>%s</strong>" % html.escape(match.group(2), quote=False))
        pos = match.end()
    out.append(html.escape(text[pos:], quote=False))
    return "".join(out)


def convert(lines):
    body, paragraph, items, ids, title = [], [], [], set(), None

    def flush():
        if paragraph:
            body.append("<p>%s</p>" % inline(" ".join(paragraph)))
            paragraph.clear()
        if items:
            body.append("<ul>\n%s\n</ul>" % "\n".join("  <li>%s</li>" % inline(i) for i in items))
            items.clear()

    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\n").rstrip()
        heading = HEADING.match(line)
        if heading:
            flush()
            level, text, anchor = len(heading.group(1)), heading.group(2), heading.group(3)
            if anchor in ids:
                raise SourceError("line %d: the id '%s' is used twice" % (number, anchor))
            ids.add(anchor)
            title = title or text
            body.append('<h%d id="%s">%s</h%d>' % (level, anchor, inline(text), level))
        elif line.startswith("#"):
            raise SourceError("line %d: a heading needs an id, written {#id} at its end" % number)
        elif line.startswith("- "):
            if paragraph:
                flush()
            items.append(line[2:].strip())
        elif line.startswith("  ") and items and line.strip():
            items[-1] += " " + line.strip()
        elif not line.strip():
            flush()
        else:
            if items:
                flush()
            paragraph.append(line.strip())
    flush()
    if title is None:
        raise SourceError("the manual has no heading")
    return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
            '<style>\n%s\n</style>\n</head>\n<body>\n%s\n</body>\n</html>\n'
            % (html.escape(title, quote=False), STYLE, "\n".join(body)))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=DEFAULT_SOURCE)
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args(argv)
    try:
        with open(args.source, encoding="utf-8") as f:
            page = convert(f.readlines())
    except (OSError, SourceError) as error:
        print("%s: %s" % (args.source, error), file=sys.stderr)
        return 1
    out = os.path.abspath(args.out)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".building", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(out + ".building", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
