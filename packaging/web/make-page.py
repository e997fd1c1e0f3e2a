#!/usr/bin/env python3
"""Makes the castle's page from browser/page.html: its title, and the inflate
library the page unpacks a gzipped game.txt with, carried in the page so
that it loads nothing from elsewhere.

Usage: packaging/web/make-page.py TEMPLATE OUT TITLE
"""
import html
import pathlib
import sys

# Debian's node-pako: the inflate half alone, minified.
INFLATE_LIBRARY = pathlib.Path("/usr/share/nodejs/pako/dist/pako_inflate.min.js")
LIBRARY_MARK = "<!-- @INFLATE_LIBRARY@ -->"
TITLE_MARK = "@TITLE@"


def library_script(library):
    code = library.read_text(encoding="utf-8")
    # Only this would end the element early.
    if "</script" in code.lower():
        sys.exit(f"make-page: {library} holds </script and cannot be carried in the page")
    return "<script>\n" + code.strip() + "\n</script>"


def make_page(template, title, library):
    if LIBRARY_MARK not in template:
        sys.exit("make-page: the page has no place for the inflate library")
    page = template.replace(LIBRARY_MARK, library_script(library), 1)
    return page.replace(TITLE_MARK, html.escape(title))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: packaging/web/make-page.py TEMPLATE OUT TITLE")
    template, out, title = sys.argv[1:]
    if not INFLATE_LIBRARY.is_file():
        sys.exit(f"make-page: {INFLATE_LIBRARY} is missing: install Debian's node-pako")
    page = make_page(pathlib.Path(template).read_text(encoding="utf-8"), title, INFLATE_LIBRARY)
    pathlib.Path(out).write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
