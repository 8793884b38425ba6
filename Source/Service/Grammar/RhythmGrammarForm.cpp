#include "Service/Grammar/RhythmGrammarDetail.h"

#include <set>

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
constexpr double defaultDwell = 8.0;

const juce::var* statesOf (const juce::var& form)
{
    return prop (form, "states");
}

double dwellOf (const juce::var& state)
{
    auto* dwell = prop (state, "dwell");
    return dwell == nullptr ? defaultDwell : expectedNumber (*dwell, defaultDwell);
}

enum class LayerMode { in, out, partial, half, thin };

struct Layer
{
    LayerMode mode = LayerMode::in;
    double level = 1.0;
};

Layer layerOf (const juce::var& value)
{
    if (value.isBool())
        return { static_cast<bool> (value) ? LayerMode::in : LayerMode::out, 1.0 };

    if (Utility::isNumber (value))
    {
        const auto n = number (value);

        if (! n.has_value() || *n >= 1.0)
            return { LayerMode::in, 1.0 };

        if (*n <= 0.0)
            return { LayerMode::out, 1.0 };

        return { LayerMode::partial, *n };
    }

    if (value.isString())
        return { value.toString() == "half" ? LayerMode::half : LayerMode::thin, 1.0 };

    return { LayerMode::in, 1.0 };
}

bool leavesLater (const juce::var& value)
{
    if (value.isBool())
        return ! static_cast<bool> (value);

    const auto n = number (value);
    return n.has_value() && *n <= 0.0;
}

/** Numbers the hits of each bar and clears those with odd numbers. */
void halveBars (Track& track, int barLen, int bars)
{
    for (int b = 0; b < bars; ++b)
    {
        int hit = 0;

        for (int j = 0; j < barLen; ++j)
        {
            const auto s = (size_t) (b * barLen + j);

            if (s >= (size_t) maximumSteps || track.trig[s] != 1)
                continue;

            if (hit++ % 2 == 1)
            {
                track.trig[s] = 0;
                track.accent[s] = 0;
                track.ratchet[s] = 0;
            }
        }
    }
}

/** Moves the first hit of bar one step earlier when that step is free; true when it moved. */
bool enterEarly (Track& track, int bar, int barLen)
{
    const auto from = bar * barLen;

    for (int s = from; s < juce::jmin (from + barLen, maximumSteps); ++s)
    {
        if (track.trig[(size_t) s] != 1)
            continue;

        const auto e = (size_t) (s - 1);

        if (s < 1 || track.trig[e] == 1)
            return false;

        const auto o = (size_t) s;
        track.trig[e] = 1;
        track.velocity[e] = track.velocity[o];
        track.probability[e] = track.probability[o];
        track.accent[e] = track.accent[o];
        track.trig[o] = 0;
        track.accent[o] = 0;
        track.ratchet[o] = 0;
        return true;
    }

    return false;
}

void clearBars (Track& track, int fromBar, int toBar, int barLen)
{
    clearSteps (track, fromBar * barLen, toBar * barLen);
}

/** [lo, hi] of an event's "bars", 1 and 1 without a usable pair. */
std::pair<double, double> barRange (const juce::var& value, bool usePair)
{
    auto* bars = elementsAt (value, "bars");

    if (! usePair || bars == nullptr || bars->size() < 2)
        return { 1.0, 1.0 };

    const auto lo = numberOr (bars->getReference (0), 1.0);
    return { lo, numberOr (bars->getReference (1), lo) };
}

double eventWeight (const juce::var& option)
{
    return juce::jmax (0.0, optionWeightOf (option, 0.0));
}
} // namespace

const juce::var* formRule (const juce::var& style)
{
    auto* entry = prop (style, "entry");
    auto* name = entry != nullptr ? prop (*entry, "form") : nullptr;
    auto* rules = prop (style, "rules");

    if (name == nullptr || rules == nullptr)
        return nullptr;

    auto* rule = prop (*rules, name->toString());

    if (! isObject (rule) || textAt (*rule, "kind") != "form")
        return nullptr;

    auto* states = members (prop (*rule, "states"));
    return states != nullptr && ! states->isEmpty() ? rule : nullptr;
}

juce::StringArray formStates (const juce::var& form)
{
    juce::StringArray order;
    auto* statesVar = statesOf (form);
    auto* states = members (statesVar);

    if (states == nullptr)
        return order;

    const auto isState = [statesVar] (const juce::String& name) { return prop (*statesVar, name) != nullptr; };
    juce::StringArray pending;
    auto current = textAt (form, "start");

    while (current.isNotEmpty())
    {
        if (order.contains (current) || ! isState (current))
            break;

        order.add (current);
        juce::String next;

        if (auto* exits = members (prop (*prop (*statesVar, current), "exits")))
        {
            auto best = -1.0;

            for (auto& exit : *exits)
            {
                const auto target = exit.name.toString();

                if (order.contains (target) || ! isState (target))
                    continue;

                pending.add (target);
                const auto weight = numberOr (exit.value, 0.0);

                if (weight > best)
                {
                    best = weight;
                    next = target;
                }
            }
        }

        while (next.isEmpty() && ! pending.isEmpty())
        {
            const auto candidate = pending[pending.size() - 1];
            pending.remove (pending.size() - 1);

            if (! order.contains (candidate) && isState (candidate))
                next = candidate;
        }

        current = next;
    }

    for (auto& state : *states)
        order.addIfNotAlreadyThere (state.name.toString());

    return order;
}

juce::String homeState (const juce::var& style)
{
    auto* form = formRule (style);

    if (form == nullptr)
        return {};

    auto* states = statesOf (*form);
    juce::String home;
    auto best = -std::numeric_limits<double>::infinity();

    for (auto& name : formStates (*form))
    {
        const auto dwell = dwellOf (*prop (*states, name));

        if (home.isEmpty() || dwell > best)
        {
            best = dwell;
            home = name;
        }
    }

    return home;
}

juce::String stateForSection (const juce::var& style, const juce::String& section, std::uint64_t seed, juce::String* note)
{
    auto* form = formRule (style);

    if (form == nullptr)
        return {};

    auto* states = statesOf (*form);
    const auto order = formStates (*form);
    const auto s = section.trim();
    juce::String chosen;

    if (s.equalsIgnoreCase ("auto"))
    {
        double total = 0.0;

        for (auto& name : order)
            total += juce::jmax (1.0, dwellOf (*prop (*states, name)));

        auto r = unitHash (seed, 4000, 0, 0) * total;

        for (auto& name : order)
        {
            r -= juce::jmax (1.0, dwellOf (*prop (*states, name)));

            if (r <= 0.0)
            {
                chosen = name;
                break;
            }
        }
    }
    else if (s.isNotEmpty())
    {
        if (order.contains (s))
            chosen = s;
        else if (note != nullptr)
            *note = "section '" + s + "' is not a state of this style's form; the home state plays";
    }

    if (chosen.isEmpty())
        chosen = homeState (style);

    return prop (*states, chosen) != nullptr ? chosen : juce::String();
}

std::map<juce::String, int> stateMacros (const juce::var& style, const juce::String& state)
{
    std::map<juce::String, int> macros;
    auto* form = formRule (style);

    if (form == nullptr || state.isEmpty())
        return macros;

    auto* object = prop (*statesOf (*form), state);

    if (! isObject (object))
        return macros;

    if (auto* values = members (prop (*object, "macros")))
        for (auto& value : *values)
            if (auto n = number (value.value))
                macros[value.name.toString()] = clampInt (truncInt (*n), 0, 100);

    return macros;
}

void applyLayers (Context& context, Shape shape)
{
    auto* form = formRule (context.style);

    if (form == nullptr)
        return;

    auto& report = context.report;
    const auto seed = context.params.seed;
    juce::String note;
    const auto chosen = stateForSection (context.style, context.params.section, seed, &note);

    if (note.isNotEmpty())
        report.draws.add (note);

    auto* states = statesOf (*form);
    auto* statePtr = chosen.isNotEmpty() ? prop (*states, chosen) : nullptr;

    if (! isObject (statePtr))
        return;

    const auto state = *statePtr;
    report.section = chosen;
    const auto dwell = juce::jmax (1.0, dwellOf (state));
    const auto barLen = juce::jmax (1, shape.barLen);
    const auto bars = juce::jlimit (1, maximumSteps, shape.bars);
    const auto steps = juce::jlimit (0, maximumSteps, shape.steps);

    std::map<juce::String, Layer> layers;
    std::set<juce::String> leaving;
    bool afterChosen = false;

    for (auto& name : formStates (*form))
    {
        if (auto* stateLayers = members (prop (*prop (*states, name), "layers")))
        {
            for (auto& layer : *stateLayers)
            {
                const auto role = layer.name.toString();

                if (! afterChosen)
                    layers[role] = layerOf (layer.value);
                else if (leavesLater (layer.value))
                    leaving.insert (role);
                else if (layers.count (role) == 0 && leaving.count (role) == 0)
                    layers[role] = { LayerMode::out, 1.0 };
            }
        }

        if (name == chosen)
            afterChosen = true;
    }

    juce::StringArray outList, notYet;
    std::map<juce::String, int> entries;
    auto* enterAt = prop (state, "enterAt");

    for (size_t t = 0; t < context.tracks.size(); ++t)
    {
        auto& track = context.tracks[t];

        if (! plays (track))
            continue;

        const auto found = layers.find (track.name);
        const auto layer = found != layers.end() ? found->second : Layer {};

        switch (layer.mode)
        {
            case LayerMode::out:
                track.placed = false;
                outList.add (track.name);
                continue;

            case LayerMode::partial:
                for (int b = 0; b < bars; ++b)
                    if (unitHash (seed, 4300, b, (int) t) >= layer.level)
                        clearBars (track, b, b + 1, barLen);
                break;

            case LayerMode::half:
                halveBars (track, barLen, bars);
                break;

            case LayerMode::thin:
                for (int s = 0; s < steps; ++s)
                {
                    if (track.trig[(size_t) s] == 1 && track.accent[(size_t) s] == 0 && unitHash (seed, 4310 + (int) t, s, 0) >= 0.5)
                    {
                        track.trig[(size_t) s] = 0;
                        track.ratchet[(size_t) s] = 0;
                    }
                }
                break;

            case LayerMode::in:
                break;
        }

        int enter = 0;

        if (auto e = number (enterAt != nullptr ? prop (*enterAt, track.name) : nullptr))
        {
            if (bars >= 2)
                enter = clampInt (roundInt (*e / dwell * bars), 0, bars);

            if (*e > 0.0 && enter == 0)
                enter = bars >= 2 ? 1 : 0;
        }

        if (enter >= bars)
        {
            track.placed = false;
            notYet.add (track.name);
            continue;
        }

        entries[track.name] = enter;

        if (enter > 0)
        {
            clearBars (track, 0, enter, barLen);
            report.draws.add (track.name + " enters at bar " + juce::String (enter + 1));
        }
    }

    if (! outList.isEmpty())
        report.draws.add ("section " + chosen + ": out " + outList.joinIntoString (", "));

    if (! notYet.isEmpty())
        report.draws.add ("section " + chosen + ": not yet in " + notYet.joinIntoString (", "));

    auto from = 0.75, to = 0.75;

    if (auto* intensity = elementsAt (state, "intensity"); intensity != nullptr && intensity->size() >= 2)
    {
        from = clampDouble (numberOr (intensity->getReference (0), 0.75), 0.0, 1.0);
        to = clampDouble (numberOr (intensity->getReference (1), from), 0.0, 1.0);
    }

    for (size_t t = 0; t < context.tracks.size(); ++t)
    {
        auto& track = context.tracks[t];

        if (! plays (track) || track.skeleton)
            continue;

        for (int b = 0; b < bars; ++b)
        {
            const auto level = from + (to - from) * (bars >= 2 ? static_cast<double> (b) / (bars - 1) : 0.5);

            for (int j = 0; j < barLen; ++j)
            {
                const auto step = b * barLen + j;

                if (step >= maximumSteps || track.trig[(size_t) step] != 1)
                    continue;

                const auto s = (size_t) step;
                const auto v = roundInt (track.velocity[s] * (0.8 + 0.2 * level));
                track.velocity[s] = clampInt (v, 1, 127);

                if (track.accent[s] == 0 && (track.probability[s] < 100 || v <= 63)
                    && unitHash (seed, 4400, step, (int) t) >= 0.4 + 0.6 * level)
                {
                    track.trig[s] = 0;
                    track.ratchet[s] = 0;
                }
            }
        }
    }

    applySectionEvents (context, state, shape, entries);
}

void applySectionEvents (Context& context, const juce::var& state, Shape shape, const std::map<juce::String, int>& entries)
{
    auto* events = elementsAt (state, "events");

    if (events == nullptr)
        return;

    auto& report = context.report;
    const auto barLen = juce::jmax (1, shape.barLen);
    const auto bars = juce::jlimit (1, maximumSteps, shape.bars);

    for (int k = 0; k < events->size(); ++k)
    {
        const auto id = events->getReference (k).toString();
        auto* rulePtr = prop (context.rules, id);
        auto* options = rulePtr != nullptr ? members (prop (*rulePtr, "options")) : nullptr;
        const auto kind = rulePtr != nullptr ? textAt (*rulePtr, "kind") : juce::String();

        if (! isObject (rulePtr) || kind != "choice" || options == nullptr)
        {
            addSkipped (report, kind.isEmpty() ? id + " (event)" : id + " (" + kind + " event)");
            continue;
        }

        const auto rule = *rulePtr;
        const auto trackScope = textAt (rule, "scope") == "track";
        const auto independent = textAt (rule, "mode") == "independent";

        double total = 0.0;

        for (auto& option : *options)
            total += eventWeight (option.value);

        std::vector<int> happening;

        if (independent)
        {
            const auto f = trackScope ? 0.0625 : 1.0;

            for (int j = 0; j < options->size(); ++j)
                if (juce::jmin (1.0, eventWeight (options->getValueAt (j)) * f) > unitHash (context.params.seed, 4100 + k, 1 + j, 0))
                    happening.push_back (j);
        }
        else
        {
            auto r = unitHash (context.params.seed, 4100 + k, 0, 0) * juce::jmax (total, 1.0e-9);

            for (int j = 0; j < options->size(); ++j)
            {
                const auto weight = eventWeight (options->getValueAt (j));
                r -= weight;

                if (weight > 0.0 && r <= 0.0)
                {
                    happening.push_back (j);
                    break;
                }
            }
        }

        for (auto j : happening)
        {
            const auto salt = 4200 + 8 * k + j + 1;
            const auto option = options->getName (j).toString();
            const auto& optionVar = options->getValueAt (j);
            static const juce::var none;
            auto* valuePtr = isObject (optionVar) ? prop (optionVar, "value") : nullptr;
            const auto& value = valuePtr != nullptr ? *valuePtr : none;
            const auto u = [&context, salt] (int b) { return unitHash (context.params.seed, salt, b, 0); };

            static const juce::StringArray namedKinds { "blackout", "oneSixteenthEarly", "thinned", "stripped",
                                                        "percussionDensity", "oneMidTrackPhrasePullsTheKick" };
            const auto isDrop = option == "kickDrop" || option == "stabDrop"
                                || (! namedKinds.contains (option) && has (value, "role") && has (value, "bars"));

            if (isDrop)
            {
                const auto role = has (value, "role") ? textAt (value, "role") : juce::String ("kick");
                auto* track = usableTrack (context, role);

                if (track == nullptr)
                {
                    report.draws.add (id + " " + option + ": no " + role + " lane in this sequencer");
                    continue;
                }

                if (bars < 2)
                {
                    report.draws.add (id + " " + option + ": needs two bars or more");
                    continue;
                }

                const auto [lo, hi] = barRange (value, ! trackScope);
                const auto length = clampInt (roundInt (lo + u (1) * (hi - lo)), 1, juce::jmax (1, bars - 1));
                const auto room = juce::jmax (1, bars - length);
                const auto start = juce::jmin (room, floorInt (room * u (2)) + 1);
                const auto end = juce::jmin (start + length, bars);
                clearBars (*track, start, end, barLen);

                bool early = false;

                if (! trackScope)
                {
                    auto* reentry = prop (value, "reentry");
                    const auto p = isObject (reentry) ? numberAt (*reentry, "oneSixteenthEarly", 0.0) : 0.0;
                    early = p > u (3);

                    if (early && end < bars)
                        enterEarly (*track, end, barLen);
                }

                report.draws.add (id + " " + option + ": " + track->name + " out bar " + juce::String (start + 1) + " x"
                                  + juce::String (end - start) + (early ? ", back a sixteenth early" : ""));
            }
            else if (option == "blackout")
            {
                if (bars < 3)
                {
                    report.draws.add (id + ": a blackout needs three bars or more");
                    continue;
                }

                const auto [lo, hi] = barRange (value, true);
                const auto length = clampInt (roundInt (lo + u (1) * (hi - lo)), 1, bars - 2);
                const auto start = floorInt (juce::jmax (1, bars - length - 1) * u (2)) + 1;

                for (auto& track : context.tracks)
                    if (plays (track))
                        clearBars (track, start, juce::jmin (start + length, bars), barLen);

                report.draws.add (id + ": blackout bar " + juce::String (start + 1) + " x" + juce::String (length));
            }
            else if (option == "oneSixteenthEarly")
            {
                int moved = 0;

                for (auto& track : context.tracks)
                {
                    const auto entry = entries.find (track.name);

                    if (plays (track) && entry != entries.end() && entry->second >= 1 && entry->second < bars)
                        moved += enterEarly (track, entry->second, barLen) ? 1 : 0;
                }

                if (moved > 0)
                    report.draws.add (id + ": " + juce::String (moved) + " re-entries a sixteenth early");
            }
            else if (option == "thinned")
            {
                if (auto* kick = usableTrack (context, "kick"))
                    halveBars (*kick, barLen, bars);

                report.draws.add (id + ": thinned (kick halved)");
            }
            else if (option == "stripped")
            {
                std::vector<Track*> candidates;

                for (auto& track : context.tracks)
                    if (plays (track) && ! track.skeleton)
                        candidates.push_back (&track);

                if (candidates.size() < 2)
                    continue;

                const auto count = (int) candidates.size();
                const auto keep = floorInt (count * u (1)) % count;

                for (int c = 0; c < count; ++c)
                    if (c != keep)
                        candidates[(size_t) c]->placed = false;

                report.draws.add (id + ": stripped to " + candidates[(size_t) keep]->name);
            }
            else if (option == "percussionDensity")
            {
                constexpr int hitsPerBar = 2;
                int added = 0;

                for (auto& track : context.tracks)
                {
                    if (! plays (track) || track.skeleton || track.laneSteps != 0 || track.name == "hat" || track.name == "openHat"
                        || barLen < 2)
                        continue;

                    for (int b = 0; b < bars; ++b)
                    {
                        auto budget = hitsPerBar;

                        for (int odd = 1; odd < barLen && budget > 0; odd += 2)
                        {
                            const auto t = b * barLen + odd;

                            if (t >= maximumSteps || track.trig[(size_t) t] == 1 || ! (u (t) < 0.35))
                                continue;

                            const auto before = track.velocity[(size_t) (t - 1)];
                            track.trig[(size_t) t] = 1;
                            track.velocity[(size_t) t] = juce::jmax (1, roundInt (juce::jmax (before, 40) * 0.7));
                            track.probability[(size_t) t] = 100;
                            --budget;
                            ++added;
                        }
                    }
                }

                if (added > 0)
                    report.draws.add (id + ": percussion density +" + juce::String (added));
            }
            else if (option == "oneMidTrackPhrasePullsTheKick")
            {
                if (auto* kick = usableTrack (context, "kick"))
                {
                    kick->placed = false;
                    report.draws.add (id + ": this phrase pulls the kick");
                }
            }
            else
            {
                addSkipped (report, id + "." + option + " (not a rhythm event)");
            }
        }
    }
}
} // namespace Service::RhythmGrammar
