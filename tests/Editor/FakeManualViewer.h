#pragma once

// A stand-in for the manual's page viewer, for tests of the editor that need the manual panel to
// count as showing its page: a small program that loads any page at once and answers every
// script, a search with a count of hits ("0,0" for a query that begins "nohit", "12,345" for one
// that begins "wide", else "3,12", the third of twelve) and every other script with true.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace editortest
{
inline const char* const fakeManualViewerProgram = R"PY(#!/usr/bin/python3
import json, sys
try:
    for line in sys.stdin:
        message = json.loads(line)
        if message.get("op") == "load":
            reply = {"event": "loaded", "url": message["url"]}
        elif message.get("op") == "evaluate":
            script = message["script"]
            value = True
            if "ostrel-find-style" in script:
                value = "0,0" if '"nohit' in script else "12,345" if '"wide' in script else "3,12"
            reply = {"event": "result", "id": message["id"], "value": value}
        else:
            continue
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()
except OSError:
    pass
)PY";

/** Makes the manual panels built while it lives start the fake viewer. Without /usr/bin/python3
    it sets nothing and says so through usable(). */
struct FakeManualViewer
{
    FakeManualViewer()
    {
        if (! juce::File ("/usr/bin/python3").existsAsFile())
            return;
        if (program.replaceWithText (fakeManualViewerProgram, false, false, "\n") && program.setExecutePermission (true))
            ::setenv ("OSTREL_MANUAL_VIEWER", program.getFullPathName().toRawUTF8(), 1);
    }

    ~FakeManualViewer()
    {
        ::unsetenv ("OSTREL_MANUAL_VIEWER");
        program.deleteFile();
    }

    bool usable() const { return program.existsAsFile(); }

    juce::File program = juce::File::createTempFile ("viewer");

    JUCE_DECLARE_NON_COPYABLE (FakeManualViewer)
};
} // namespace editortest
