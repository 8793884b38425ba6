#include "Service/Style/StyleSchema.h"

#include "Utility/JsonProperty.h"

#include <cmath>

namespace Service
{
namespace
{
// The schema's own nesting is limited by the JSON reader; this bound only stops a schema
// whose combinators keep re-entering each other without a "$ref" loop being seen.
constexpr int maximumCheckDepth = 512;

// libstdc++'s regex engine recurses once per character it matches, so very long texts are
// refused instead of being searched.
constexpr int maximumPatternTextBytes = 4096;

/** A keyword that the node holds (a method-valued property counts as absent). */
const juce::var* keyword (const juce::var& node, juce::StringRef name)
{
    return Utility::findProperty (node, name);
}

/** As keyword, for the keywords where a JSON null also counts as absent. */
const juce::var* keywordNotNull (const juce::var& node, juce::StringRef name)
{
    auto* value = keyword (node, name);
    return value != nullptr && ! value->isVoid() && ! value->isUndefined() ? value : nullptr;
}

juce::String kindName (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined()) return "null";
    if (value.isBool())                         return "boolean";
    if (value.isArray())                        return "array";
    if (value.getDynamicObject() != nullptr)    return "object";
    if (value.isString())                       return "string";
    if (Utility::isNumber (value))              return StyleSchema::isWholeNumber (value) ? "integer" : "number";
    return "value";
}

juce::String childPath (const juce::String& path, const juce::String& name)
{
    return path + "/" + name;
}

juce::String childPath (const juce::String& path, int index)
{
    return path + "/" + juce::String (index);
}

/** The text after the first ": " of a failure, the message without its path. */
juce::String messageOf (const juce::String& failure)
{
    const auto colon = failure.indexOf (": ");
    return colon < 0 ? failure : failure.substring (colon + 2);
}

bool isDigits (const juce::String& token)
{
    return token.isNotEmpty() && token.containsOnly ("0123456789");
}

/** The failure that an "anyOf" or a "oneOf" without a passing branch reports. */
juce::String bestOfFailures (const juce::StringArray& failures)
{
    juce::String bestOther, bestConst;
    bool haveOther = false, haveConst = false;

    for (auto& failure : failures)
    {
        if (failure.contains (": must be "))
        {
            bestConst = haveConst ? StyleSchema::deeperFailure (bestConst, failure) : failure;
            haveConst = true;
        }
        else
        {
            bestOther = haveOther ? StyleSchema::deeperFailure (bestOther, failure) : failure;
            haveOther = true;
        }
    }

    if (haveOther) return bestOther;
    if (haveConst) return bestConst;
    return {};
}
} // namespace

void StyleSchema::install (const juce::var& schemaDocument)
{
    const juce::ScopedLock sl (lock);
    schema = schemaDocument;
    patternCache.clear();
}

bool StyleSchema::isLoaded() const
{
    const juce::ScopedLock sl (lock);
    return schema.getDynamicObject() != nullptr;
}

juce::String StyleSchema::noSchemaFailure()
{
    return failAt ({}, "no style schema is loaded, so the document cannot be checked");
}

juce::String StyleSchema::validate (const juce::var& document) const
{
    const juce::ScopedLock sl (lock);

    if (schema.getDynamicObject() == nullptr)
        return noSchemaFailure();

    Context context;
    context.root = schema;
    return check (context, document, schema, {}, nullptr);
}

juce::String StyleSchema::failAt (const juce::String& path, const juce::String& message)
{
    return (path.isEmpty() ? juce::String ("(root)") : path) + ": " + message;
}

bool StyleSchema::equalValues (const juce::var& a, const juce::var& b)
{
    const auto aNumber = Utility::isNumber (a), bNumber = Utility::isNumber (b);

    if (aNumber || bNumber)
        return aNumber && bNumber && static_cast<double> (a) == static_cast<double> (b);

    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString().toStdString() == b.toString().toStdString();

    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && static_cast<bool> (a) == static_cast<bool> (b);

    if (a.isArray() || b.isArray())
    {
        if (! (a.isArray() && b.isArray()) || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! equalValues (a[i], b[i]))
                return false;

        return true;
    }

    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();

    if (objectA != nullptr || objectB != nullptr)
    {
        if (objectA == nullptr || objectB == nullptr)
            return false;

        int countA = 0, countB = 0;

        for (auto& member : objectA->getProperties())
            if (! member.value.isMethod())
                ++countA;

        for (auto& member : objectB->getProperties())
            if (! member.value.isMethod())
                ++countB;

        if (countA != countB)
            return false;

        for (auto& member : objectA->getProperties())
        {
            if (member.value.isMethod())
                continue;

            auto* other = Utility::findProperty (b, member.name.toString());

            if (other == nullptr || ! equalValues (member.value, *other))
                return false;
        }

        return true;
    }

    const auto aNull = a.isVoid() || a.isUndefined(), bNull = b.isVoid() || b.isUndefined();
    return aNull && bNull;
}

bool StyleSchema::typeMatches (const juce::var& value, const juce::String& typeName)
{
    if (typeName == "object")  return value.getDynamicObject() != nullptr;
    if (typeName == "array")   return value.isArray();
    if (typeName == "string")  return value.isString();
    if (typeName == "boolean") return value.isBool();
    if (typeName == "number")  return Utility::isNumber (value);
    if (typeName == "integer") return isWholeNumber (value);
    if (typeName == "null")    return value.isVoid() || value.isUndefined();
    return true;
}

bool StyleSchema::isWholeNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return true;

    if (! value.isDouble())
        return false;

    const auto d = static_cast<double> (value);
    return std::isfinite (d) && d == std::floor (d);
}

const juce::String& StyleSchema::deeperFailure (const juce::String& a, const juce::String& b)
{
    const auto pathLength = [] (const juce::String& failure)
    {
        const auto colon = failure.indexOfChar (':');
        return colon < 0 ? failure.length() : colon;
    };

    return pathLength (b) > pathLength (a) ? b : a;
}

bool StyleSchema::patternFound (const juce::String& pattern, const juce::String& text) const
{
    const auto key = pattern.toStdString();
    auto found = patternCache.find (key);

    if (found == patternCache.end())
    {
        try
        {
            found = patternCache.emplace (key, std::regex (key, std::regex::ECMAScript)).first;
        }
        catch (const std::regex_error&)
        {
            return true;
        }
    }

    const auto subject = text.toStdString();

    if ((int) subject.size() > maximumPatternTextBytes)
        return false;

    try
    {
        return std::regex_search (subject, found->second);
    }
    catch (const std::regex_error&)
    {
        // The engine gave up on the search: the text is not known to match.
        return false;
    }
}

juce::String StyleSchema::check (Context& context, const juce::var& instance, const juce::var& node,
                                 const juce::String& path, NameSet* callerNames) const
{
    if (node.isBool())
        return static_cast<bool> (node) ? juce::String() : failAt (path, "no value is allowed here");

    if (node.getDynamicObject() == nullptr)
        return {};

    if (context.depth >= maximumCheckDepth)
        return failAt (path, "the schema nests too deeply to be followed");

    const juce::ScopedValueSetter<int> deeper (context.depth, context.depth + 1);
    NameSet evaluated;

    if (auto* reference = keyword (node, "$ref"); reference != nullptr && reference->isString())
    {
        auto failure = checkReference (context, instance, reference->toString(), path, evaluated);

        if (failure.isNotEmpty())
            return failure;
    }

    if (auto* type = keywordNotNull (node, "type"))
    {
        juce::StringArray names;

        if (type->isArray())
            for (auto& element : *type->getArray())
                names.add (element.toString());
        else
            names.add (type->toString());

        bool matched = false;

        for (auto& name : names)
            matched = matched || typeMatches (instance, name);

        if (! matched)
            return failAt (path, "expected " + names.joinIntoString (" or ") + ", got " + kindName (instance));
    }

    if (auto* constant = keyword (node, "const"))
        if (! equalValues (instance, *constant))
            return failAt (path, "must be " + juce::JSON::toString (*constant, true));

    if (auto* options = keyword (node, "enum"); options != nullptr && options->isArray())
    {
        bool matched = false;
        juce::StringArray texts;

        for (auto& option : *options->getArray())
        {
            matched = matched || equalValues (instance, option);
            texts.add (option.toString());
        }

        if (! matched)
            return failAt (path, "'" + instance.toString() + "' is not one of " + texts.joinIntoString (", "));
    }

    if (Utility::isNumber (instance))
        if (auto failure = checkNumber (instance, node, path); failure.isNotEmpty())
            return failure;

    if (instance.isString())
        if (auto failure = checkString (instance, node, path); failure.isNotEmpty())
            return failure;

    if (instance.isArray())
        if (auto failure = checkArray (context, instance, node, path); failure.isNotEmpty())
            return failure;

    if (instance.getDynamicObject() != nullptr)
        if (auto failure = checkObject (context, instance, node, path, evaluated); failure.isNotEmpty())
            return failure;

    if (auto failure = checkCombinators (context, instance, node, path, evaluated); failure.isNotEmpty())
        return failure;

    if (auto* unevaluated = keyword (node, "unevaluatedProperties"); unevaluated != nullptr)
    {
        if (auto* object = instance.getDynamicObject())
        {
            for (auto& member : object->getProperties())
            {
                const auto name = member.name.toString();

                if (member.value.isMethod() || evaluated.count (name) > 0)
                    continue;

                if (unevaluated->isBool() && ! static_cast<bool> (*unevaluated))
                    return failAt (childPath (path, name), "property '" + name + "' does not belong to this shape");

                if (auto failure = check (context, member.value, *unevaluated, childPath (path, name), nullptr);
                    failure.isNotEmpty())
                    return failure;

                evaluated.insert (name);
            }
        }
    }

    if (callerNames != nullptr)
        callerNames->insert (evaluated.begin(), evaluated.end());

    return {};
}

juce::String StyleSchema::checkReference (Context& context, const juce::var& instance, const juce::String& reference,
                                          const juce::String& path, NameSet& evaluated) const
{
    const auto unresolved = failAt (path, "schema reference '" + reference + "' does not resolve");

    if (! reference.startsWithChar ('#'))
        return unresolved;

    const auto pointer = reference.substring (1);
    auto target = context.root;

    if (pointer.isNotEmpty())
    {
        if (! pointer.startsWithChar ('/'))
            return unresolved;

        const auto rest = pointer.substring (1);
        juce::StringArray tokens;

        if (rest.isNotEmpty())
            tokens.addTokens (rest, "/", {});

        for (auto token : tokens)
        {
            token = token.replace ("~1", "/").replace ("~0", "~");

            if (token.isEmpty())
                return unresolved;

            if (target.getDynamicObject() != nullptr)
            {
                auto* member = Utility::findProperty (target, token);

                if (member == nullptr)
                    return unresolved;

                target = *member;
            }
            else if (target.isArray())
            {
                if (! isDigits (token) || token.length() > 9 || token.getIntValue() >= target.size())
                    return unresolved;

                target = target[token.getIntValue()];
            }
            else
            {
                return unresolved;
            }
        }
    }

    const void* identity = target.getDynamicObject();

    if (identity != nullptr)
    {
        for (auto& active : context.activeReferences)
            if (active.first == identity && active.second == path)
                return failAt (path, "schema reference '" + reference + "' leads back to itself");

        context.activeReferences.emplace_back (identity, path);
    }

    auto failure = check (context, instance, target, path, &evaluated);

    if (identity != nullptr)
        context.activeReferences.pop_back();

    return failure;
}

juce::String StyleSchema::checkNumber (const juce::var& instance, const juce::var& node, const juce::String& path) const
{
    const auto x = static_cast<double> (instance);
    const auto text = instance.toString();

    const auto limit = [&node] (juce::StringRef name) -> const juce::var*
    {
        auto* value = keyword (node, name);
        return value != nullptr && Utility::isNumber (*value) ? value : nullptr;
    };

    if (auto* m = limit ("minimum"); m != nullptr && x < static_cast<double> (*m))
        return failAt (path, text + " is below the minimum " + m->toString());

    if (auto* m = limit ("maximum"); m != nullptr && x > static_cast<double> (*m))
        return failAt (path, text + " is above the maximum " + m->toString());

    if (auto* m = limit ("exclusiveMinimum"); m != nullptr && x <= static_cast<double> (*m))
        return failAt (path, text + " must be greater than " + m->toString());

    if (auto* m = limit ("exclusiveMaximum"); m != nullptr && x >= static_cast<double> (*m))
        return failAt (path, text + " must be less than " + m->toString());

    if (auto* m = limit ("multipleOf"); m != nullptr && static_cast<double> (*m) > 0)
    {
        const auto q = x / static_cast<double> (*m);

        if (q != std::floor (q))
            return failAt (path, text + " is not a multiple of " + m->toString());
    }

    return {};
}

juce::String StyleSchema::checkString (const juce::var& instance, const juce::var& node, const juce::String& path) const
{
    const auto text = instance.toString();

    if (auto* pattern = keyword (node, "pattern"); pattern != nullptr && pattern->isString())
        if (! patternFound (pattern->toString(), text))
            return failAt (path, "'" + text + "' does not match " + pattern->toString());

    if (auto* n = keyword (node, "minLength"); n != nullptr && Utility::isNumber (*n))
        if (text.length() < static_cast<int> (*n))
            return failAt (path, "'" + text + "' is shorter than " + n->toString() + " characters");

    if (auto* n = keyword (node, "maxLength"); n != nullptr && Utility::isNumber (*n))
        if (text.length() > static_cast<int> (*n))
            return failAt (path, "'" + text + "' is longer than " + n->toString() + " characters");

    return {};
}

juce::String StyleSchema::checkArray (Context& context, const juce::var& instance, const juce::var& node,
                                      const juce::String& path) const
{
    const auto& items = *instance.getArray();
    const auto n = items.size();
    int prefixCount = 0;

    if (auto* prefix = keyword (node, "prefixItems"); prefix != nullptr && prefix->isArray())
    {
        prefixCount = juce::jmin (n, prefix->size());

        for (int i = 0; i < prefixCount; ++i)
            if (auto failure = check (context, items.getReference (i), (*prefix)[i], childPath (path, i), nullptr);
                failure.isNotEmpty())
                return failure;
    }

    if (auto* itemNode = keywordNotNull (node, "items"))
        for (int i = prefixCount; i < n; ++i)
            if (auto failure = check (context, items.getReference (i), *itemNode, childPath (path, i), nullptr);
                failure.isNotEmpty())
                return failure;

    if (auto* m = keyword (node, "minItems"); m != nullptr && Utility::isNumber (*m) && n < static_cast<int> (*m))
        return failAt (path, "needs at least " + m->toString() + " items, has " + juce::String (n));

    if (auto* m = keyword (node, "maxItems"); m != nullptr && Utility::isNumber (*m) && n > static_cast<int> (*m))
        return failAt (path, "allows at most " + m->toString() + " items, has " + juce::String (n));

    if (auto* unique = keyword (node, "uniqueItems"); unique != nullptr && unique->isBool() && static_cast<bool> (*unique))
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (equalValues (items.getReference (i), items.getReference (j)))
                    return failAt (path, "items must be unique, " + items.getReference (i).toString() + " appears twice");

    if (auto* contains = keywordNotNull (node, "contains"))
    {
        bool any = false;

        for (int i = 0; i < n && ! any; ++i)
            any = check (context, items.getReference (i), *contains, childPath (path, i), nullptr).isEmpty();

        if (! any)
            return failAt (path, "no item matches the required shape");
    }

    return {};
}

juce::String StyleSchema::checkProperties (Context& context, const juce::var& instance, const juce::var& node,
                                           const juce::String& path, NameSet& evaluated) const
{
    auto* properties = keyword (node, "properties");
    auto* patterns = keyword (node, "patternProperties");
    auto* additional = keyword (node, "additionalProperties");

    if (properties != nullptr && properties->getDynamicObject() == nullptr)
        properties = nullptr;

    if (patterns != nullptr && patterns->getDynamicObject() == nullptr)
        patterns = nullptr;

    for (auto& member : instance.getDynamicObject()->getProperties())
    {
        if (member.value.isMethod())
            continue;

        const auto name = member.name.toString();
        const auto memberPath = childPath (path, name);
        bool matched = false;

        if (properties != nullptr)
        {
            if (auto* propertyNode = Utility::findProperty (*properties, name))
            {
                if (auto failure = check (context, member.value, *propertyNode, memberPath, nullptr); failure.isNotEmpty())
                    return failure;

                matched = true;
            }
        }

        if (patterns != nullptr)
        {
            for (auto& entry : patterns->getDynamicObject()->getProperties())
            {
                if (entry.value.isMethod() || ! patternFound (entry.name.toString(), name))
                    continue;

                if (auto failure = check (context, member.value, entry.value, memberPath, nullptr); failure.isNotEmpty())
                    return failure;

                matched = true;
            }
        }

        if (matched)
        {
            evaluated.insert (name);
            continue;
        }

        if (additional == nullptr)
            continue;

        if (additional->isBool() && ! static_cast<bool> (*additional))
            return failAt (memberPath, "unknown property '" + name + "'");

        if (auto failure = check (context, member.value, *additional, memberPath, nullptr); failure.isNotEmpty())
            return failure;

        evaluated.insert (name);
    }

    return {};
}

juce::String StyleSchema::checkObject (Context& context, const juce::var& instance, const juce::var& node,
                                       const juce::String& path, NameSet& evaluated) const
{
    if (auto failure = checkProperties (context, instance, node, path, evaluated); failure.isNotEmpty())
        return failure;

    if (auto* required = keyword (node, "required"); required != nullptr && required->isArray())
    {
        for (auto& element : *required->getArray())
        {
            const auto name = element.toString();

            if (name.isNotEmpty() && Utility::findProperty (instance, name) == nullptr)
                return failAt (path, "missing required property '" + name + "'");
        }
    }

    auto* object = instance.getDynamicObject();

    if (auto* names = keywordNotNull (node, "propertyNames"))
    {
        for (auto& member : object->getProperties())
        {
            if (member.value.isMethod())
                continue;

            const auto name = member.name.toString();
            const auto memberPath = childPath (path, name);

            if (auto failure = check (context, juce::var (name), *names, memberPath, nullptr); failure.isNotEmpty())
                return failAt (memberPath, "property name '" + name + "' is not allowed here (" + messageOf (failure) + ")");
        }
    }

    int count = 0;

    for (auto& member : object->getProperties())
        if (! member.value.isMethod())
            ++count;

    if (auto* m = keyword (node, "minProperties"); m != nullptr && Utility::isNumber (*m) && count < static_cast<int> (*m))
        return failAt (path, "needs at least " + m->toString() + " properties, has " + juce::String (count));

    if (auto* m = keyword (node, "maxProperties"); m != nullptr && Utility::isNumber (*m) && count > static_cast<int> (*m))
        return failAt (path, "allows at most " + m->toString() + " properties, has " + juce::String (count));

    return {};
}

juce::String StyleSchema::checkCombinators (Context& context, const juce::var& instance, const juce::var& node,
                                            const juce::String& path, NameSet& evaluated) const
{
    if (auto* all = keyword (node, "allOf"); all != nullptr && all->isArray())
        for (auto& branch : *all->getArray())
            if (auto failure = check (context, instance, branch, path, &evaluated); failure.isNotEmpty())
                return failure;

    if (auto* any = keyword (node, "anyOf"); any != nullptr && any->isArray())
    {
        juce::StringArray failures;
        bool passed = false;

        for (auto& branch : *any->getArray())
        {
            NameSet branchNames;
            auto failure = check (context, instance, branch, path, &branchNames);

            if (failure.isEmpty())
            {
                passed = true;
                evaluated.insert (branchNames.begin(), branchNames.end());
            }
            else
            {
                failures.add (failure);
            }
        }

        if (! passed)
        {
            auto best = bestOfFailures (failures);
            return best.isNotEmpty() ? best : failAt (path, "matches none of the allowed shapes");
        }
    }

    if (auto* one = keyword (node, "oneOf"); one != nullptr && one->isArray())
    {
        juce::StringArray failures;
        NameSet firstPassingNames;
        int passes = 0;

        for (auto& branch : *one->getArray())
        {
            NameSet branchNames;
            auto failure = check (context, instance, branch, path, &branchNames);

            if (failure.isEmpty())
            {
                if (passes++ == 0)
                    firstPassingNames = std::move (branchNames);
            }
            else
            {
                failures.add (failure);
            }
        }

        if (passes == 1)
        {
            evaluated.insert (firstPassingNames.begin(), firstPassingNames.end());
        }
        else if (passes > 1)
        {
            return failAt (path, "is ambiguous: it matches " + juce::String (passes)
                                     + " of the allowed shapes, which must be exactly one");
        }
        else
        {
            auto best = bestOfFailures (failures);
            return best.isNotEmpty() ? best : failAt (path, "matches none of the allowed shapes");
        }
    }

    if (auto* notNode = keywordNotNull (node, "not"))
        if (check (context, instance, *notNode, path, nullptr).isEmpty())
            return failAt (path, "matches a shape that is not allowed here");

    if (auto* ifNode = keywordNotNull (node, "if"))
    {
        NameSet conditionNames;
        const auto holds = check (context, instance, *ifNode, path, &conditionNames).isEmpty();

        if (holds)
            evaluated.insert (conditionNames.begin(), conditionNames.end());

        if (auto* branch = keyword (node, holds ? "then" : "else"))
            if (auto failure = check (context, instance, *branch, path, &evaluated); failure.isNotEmpty())
                return failure;
    }

    return {};
}
} // namespace Service
