"""The system's default link handler, observed for real: a desktop entry in the program's own XDG
folders, default for https, http, mailto, tel and tg links, whose command appends its argument to a
file."""

import os
import stat


def install_handler(program, opened_file):
    """A desktop entry in the program's XDG folders that records every URL it is given."""
    script = os.path.join(program.data_home, "record-link")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened_file)
    os.chmod(script, os.stat(script).st_mode | stat.S_IEXEC | stat.S_IXGRP | stat.S_IXOTH)
    apps = os.path.join(program.data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    schemes = ["https", "http", "mailto", "tel", "tg"]
    with open(os.path.join(apps, "zavo-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                "Exec=%s %%u\nMimeType=%s;\n" % (script, ";".join("x-scheme-handler/" + s for s in schemes)))
    os.makedirs(program.config_home, exist_ok=True)
    with open(os.path.join(program.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for s in schemes:
            f.write("x-scheme-handler/%s=zavo-test-browser.desktop\n" % s)


def opened_links(opened_file):
    """The links the handler was given, in order."""
    if not os.path.exists(opened_file):
        return []
    with open(opened_file) as f:
        return [line.rstrip("\n") for line in f if line.strip()]
