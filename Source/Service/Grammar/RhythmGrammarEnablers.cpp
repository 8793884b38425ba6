#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
struct FeelTemplate
{
    const char* name;
    int swingSkeleton, swingOther;
    double meanSkeleton, meanOther;
    double sigmaSkeleton, sigmaOther;
    bool freezeSigma;
    struct RoleMean
    {
        const char* role;
        double mean;
    } meanByRole[2];
    const char* description;
};

const FeelTemplate feelTemplates[] = {
    { "straight", 50, 50, 0, 0, 0, 0, false, {}, "on the grid: no swing, no push, no jitter" },
    { "swung16", 50, 57, 0, 1, 0, 2, false, {}, "the sixteenth swing of a house or garage kit (par 4c: 54-60%)" },
    { "swung8", 50, 57, 0, 1, 0, 2, false, {},
      "an eighth-note swing; Ostrel swings the off-sixteenths, so a style that wants it written on the eighths sets meta.grid 2" },
    { "shuffle", 50, 65, 0, 1, 0, 2, false, {}, "the triplet shuffle (par 4c: 62-67%)" },
    { "tripletGrid", 50, 50, 0, 0, 0, 1, false, {},
      "straight on a triplet grid: the grid itself is meta.grid (3 or 6), which a template never changes" },
    { "drunk", 50, 50, 0, -6, 2, 4, false, { { "snare", 12.0 }, { "kick", 0.0 } },
      "Kestrow: the snare drags, the hats push, the kick stays on the grid" },
    { "pushed", 50, 50, -5, -7, 1, 2, false, {}, "everything a little early" },
    { "laidBack", 50, 50, 4, 2, 1, 2, false, { { "snare", 10.0 }, { nullptr, 0 } }, "behind the beat, the snare furthest back" },
    { "mpcLazy", 50, 54, 0, -6, 1, 3, false, { { "snare", 10.0 }, { nullptr, 0 } }, "the MPC's lazy swing: the hats early, the snare late" },
    { "unquantised", 50, 50, 0, 0, 9, 9, true, {},
      "placed offsets rather than swing: the jitter is drawn once and repeats every bar" },
    { "machine", 50, 50, 0, 0, 0, 0, false, {}, "zero swing, zero jitter, every hit on the grid (the Clicks and Cuts idiom)" },
};

const FeelTemplate* findFeel (const juce::String& name)
{
    for (auto& feel : feelTemplates)
        if (name == feel.name)
            return &feel;

    return nullptr;
}

bool inSkeletonGroup (const juce::String& roleName, const juce::var& timing)
{
    const auto group = textAt (timing, "group");

    if (group.isNotEmpty())
        return group == "skeleton";

    static const juce::StringArray skeletonRoles { "kick", "snare", "clap", "rim", "sub808" };
    return skeletonRoles.contains (roleName);
}

/** The options weights of a choice as non-negative numbers, in property order. */
double feelWeight (const juce::var& option)
{
    return juce::jmax (0.0, optionWeightOf (option, 1.0));
}

/** The switch flag of a "choice" enabler's option, or null when the name is not a switch. */
bool* switchFlag (Context& context, const juce::String& name)
{
    if (name == "tripletGrid") return &context.tripletGrid;
    if (name == "edits") return &context.edits;
    if (name == "micro") return &context.micro;
    if (name == "oddCycle") return &context.oddCycle;
    if (name == "jam") return &context.jam;
    if (name == "throws") return &context.throws;
    if (name == "percOrch") return &context.percOrch;
    return nullptr;
}
} // namespace

juce::String applyGrooveFeel (juce::var& rules, juce::var& roles, juce::StringArray& draws, double u)
{
    auto* feelRule = prop (rules, "groove.feel");
    auto* options = feelRule != nullptr ? members (prop (*feelRule, "options")) : nullptr;

    if (options == nullptr || options->isEmpty())
        return {};

    double total = 0.0;

    for (auto& option : *options)
        total += feelWeight (option.value);

    if (! (total > 0.0) || ! std::isfinite (total))
        return {};

    auto r = clampDouble (u, 0.0, 0.999999) * total;
    juce::String name;

    for (auto& option : *options)
    {
        r -= feelWeight (option.value);

        if (r < 0.0)
        {
            name = option.name.toString();
            break;
        }
    }

    if (name.isEmpty())
        name = options->getName (options->size() - 1).toString();

    auto* roleSet = members (&roles);

    if (roleSet == nullptr)
        return name;

    const auto* feel = findFeel (name);

    if (feel == nullptr)
    {
        draws.addIfNotAlreadyThere ("groove.feel '" + name + "' is not a feel template");
        return {};
    }

    juce::StringArray kept;

    forEachMember (roles, [&] (const juce::String& roleName, juce::var& role)
    {
        auto* object = role.getDynamicObject();

        if (object == nullptr)
            return;

        if (! isObject (prop (role, "timing")))
            object->setProperty ("timing", juce::var (new juce::DynamicObject()));

        auto& timing = *mutableProp (role, "timing");

        if (flagAt (timing, "keep"))
        {
            kept.add (roleName);
            return;
        }

        const auto skeleton = inSkeletonGroup (roleName, timing);
        auto mean = skeleton ? feel->meanSkeleton : feel->meanOther;

        for (auto& byRole : feel->meanByRole)
            if (byRole.role != nullptr && roleName == byRole.role)
                mean = byRole.mean;

        auto* t = timing.getDynamicObject();
        t->setProperty ("swing", skeleton ? feel->swingSkeleton : feel->swingOther);
        t->setProperty ("mean", mean);
        t->setProperty ("sigma", skeleton ? feel->sigmaSkeleton : feel->sigmaOther);
        t->setProperty ("freezeSigma", feel->freezeSigma);
    });

    auto line = "feel '" + name + "': " + feel->description;

    if (! kept.isEmpty())
        line << "; kept their own: " << kept.joinIntoString (", ");

    draws.addIfNotAlreadyThere (line);
    return name;
}

void applyGridEnablers (Context& context, int barSteps)
{
    auto& draws = context.report.draws;

    if (context.tripletGrid)
    {
        if (barSteps % 3 != 0)
        {
            juce::StringArray names;

            for (auto& track : context.tracks)
            {
                if (plays (track) && ! track.skeleton)
                {
                    track.swing = 67;
                    names.add (track.name);
                }
            }

            if (! names.isEmpty())
                draws.add ("triplet grid: " + names.joinIntoString (", ") + " shuffled to a twelve-step feel");
        }
        else
        {
            draws.add ("triplet grid: the style's own grid already divides into three");
        }
    }

    if (context.oddCycle)
    {
        const auto length = draw (context, 4610, 0, 0) < 0.5 ? 14 : 10;
        juce::StringArray names;

        for (auto* role : { "kick", "snare" })
        {
            if (auto* track = usableTrack (context, role))
            {
                track->laneSteps = length;
                names.add (role);
            }
        }

        if (! names.isEmpty())
            draws.add ("odd cycle: " + names.joinIntoString (" and ") + " on a " + juce::String (length) + "-step loop against the bar");
    }
}

void applyEnablers (Context& context)
{
    auto* entry = prop (context.style, "entry");
    auto* enablers = entry != nullptr ? elementsAt (*entry, "enablers") : nullptr;

    if (enablers == nullptr)
        return;

    auto& report = context.report;

    for (int k = 0; k < enablers->size(); ++k)
    {
        const auto name = enablers->getReference (k).toString();
        auto* rulePtr = prop (context.rules, name);

        if (! isObject (rulePtr))
        {
            addSkipped (report, name + " (entry.enablers names no such rule)");
            continue;
        }

        const auto rule = *rulePtr;

        if (auto* when = prop (rule, "when"); when != nullptr && ! evaluateCondition (context, *when))
            continue;

        const auto kind = textAt (rule, "kind");
        const auto p = clampDouble (numberAt (rule, "p", 1.0), 0.0, 1.0);

        if (kind == "contour" || kind == "nudge")
        {
            if (draw (context, 4601 + k, 0, 0) < p)
                (kind == "contour" ? context.contours : context.nudges).emplace_back (name, rule);

            continue;
        }

        if (auto* options = members (prop (rule, "options")); kind == "choice" && options != nullptr)
        {
            for (int j = 0; j < options->size(); ++j)
            {
                const auto& option = options->getValueAt (j);
                const auto w = isObject (option) ? numberAt (option, "w", 1.0) : numberOr (option, 0.0);

                if (! (draw (context, 4601 + k, 1 + j, 0) < clampDouble (w * p, 0.0, 1.0)))
                    continue;

                const auto optionName = options->getName (j).toString();

                if (auto* flag = switchFlag (context, optionName))
                    *flag = true;
                else
                    addSkipped (report, name + "." + optionName + " (not a rhythm enabler)");
            }

            continue;
        }

        addSkipped (report, kind.isEmpty() ? name + " (enabler)" : name + " (kind " + kind + " is not an enabler)");
    }
}

void applyConstraints (Context& context)
{
    auto* entry = prop (context.style, "entry");
    auto* constraints = entry != nullptr ? elementsAt (*entry, "constraints") : nullptr;

    if (constraints == nullptr)
        return;

    for (auto& element : *constraints)
    {
        const auto id = element.toString();
        auto* rulePtr = prop (context.rules, id);

        if (! isObject (rulePtr) || namesOtherSequencer (context, *rulePtr))
            continue;

        const auto rule = *rulePtr;
        const auto type = textAt (rule, "type");

        if (type == "noPolymeter" || type == "noSwing")
        {
            for (auto& role : texts (prop (rule, "roles")))
            {
                if (auto* track = trackFor (context, role))
                {
                    if (type == "noPolymeter")
                        track->laneSteps = 0;
                    else
                        track->swing = 50;
                }
            }
        }
        else if (type == "maxRoles")
        {
            const auto limit = truncInt (numberAt (rule, "value", 99.0));
            int count = 0;

            for (auto& track : context.tracks)
                count += plays (track) ? 1 : 0;

            for (auto& role : texts (prop (rule, "roles")))
            {
                if (limit >= count)
                    break;

                if (auto* track = usableTrack (context, role))
                {
                    resetTrack (*track);
                    --count;
                }
            }

            for (auto t = context.tracks.rbegin(); t != context.tracks.rend() && limit < count; ++t)
            {
                if (plays (*t) && ! t->skeleton)
                {
                    resetTrack (*t);
                    --count;
                }
            }
        }
        else if (type != "barLocked")
        {
            addSkipped (context.report, id + " (constraint " + type + ")");
        }
    }
}
} // namespace Service::RhythmGrammar
