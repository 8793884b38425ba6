#pragma once

// The editor's command ids. The second-lowest hexadecimal digit groups them: 0x200x edit,
// 0x201x navigation, 0x202x view, 0x203x pattern, 0x204x settings, 0x205x transport, 0x206x side
// panels and the sequencer choice.

namespace ostrel::commands
{
enum : int
{
    copyPreset = 0x2001,
    pastePreset = 0x2002,
    undo = 0x2003,
    redo = 0x2004,
    pasteCurrentPattern = 0x2005,
    pasteTargetPhrase = 0x2006,
    savePreset = 0x2007,
    deletePreset = 0x2008,

    previousPreset = 0x2010,
    nextPreset = 0x2011,
    previousPhrase = 0x2012,
    nextPhrase = 0x2013,
    nextPass = 0x2014,
    previousPass = 0x2015,
    nextPage = 0x2016,
    previousPage = 0x2017,

    editorView = 0x2020,
    aspects = 0x2021,
    automation = 0x2022,
    macros = 0x2023,
    deviation = 0x2024,
    gutter = 0x2025,
    keyboard = 0x2026,
    rhythmView = 0x2029,
    chordView = 0x202b,
    cycleView = 0x202c,
    generatorPanel = 0x202f,

    generate = 0x2030,
    newPreset = 0x2031,
    doubleSteps = 0x2033,
    halveSteps = 0x2034,
    favourite = 0x2035,
    phraseTarget = 0x2036,
    newPattern = 0x2037,

    settings = 0x2040,
    settingsShortcut = 0x2041,

    transport = 0x2050,

    clipsPanel = 0x2063,
    creditsPanel = 0x2064,
    historyPanel = 0x2065,
    flow = 0x2066,
    flowCompactRow = 0x2067,
    chordSequencer = 0x2068,
    melodicSequencer = 0x2069,
    rhythmSequencer = 0x206a,
    manualPanel = 0x206b,
};

/** Every command, in the order the command manager lists them. */
inline constexpr int all[] = {
    settings, copyPreset, pastePreset, pasteCurrentPattern, pasteTargetPhrase, savePreset, deletePreset, undo,
    redo, previousPreset, nextPreset, previousPhrase, nextPhrase, nextPass, previousPass, nextPage, previousPage,
    editorView, aspects, automation, rhythmView, chordView, cycleView, macros, deviation, gutter, keyboard,
    settingsShortcut, generate, newPattern, newPreset, doubleSteps, halveSteps, favourite, phraseTarget, transport,
    generatorPanel, chordSequencer, melodicSequencer, rhythmSequencer, clipsPanel, historyPanel, manualPanel, flow,
    flowCompactRow, creditsPanel,
};
} // namespace ostrel::commands
