#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using Service::StyleSchema;
using styletest::json;

namespace
{
juce::String validate (const char* schema, const juce::var& instance)
{
    StyleSchema validator;
    validator.install (json (schema));
    return validator.validate (instance);
}

juce::String validate (const char* schema, const char* instance)
{
    return validate (schema, json (juce::String ("[") + instance + "]")[0]);
}
} // namespace

TEST (StyleSchemaValidator, WithoutASchemaNothingPasses)
{
    StyleSchema validator;
    EXPECT_FALSE (validator.isLoaded());
    EXPECT_EQ (validator.validate (json ("{}")), "(root): no style schema is loaded, so the document cannot be checked");

    validator.install (json ("[true]"));
    EXPECT_FALSE (validator.isLoaded());
    EXPECT_NE (validator.validate (json ("{}")), "");
}

TEST (StyleSchemaValidator, KeywordFailuresAreReportedAtTheirPath)
{
    struct Case
    {
        const char* schema;
        const char* instance;
        const char* failure;
    };

    const Case cases[] = {
        { R"({"type": "object"})", "[1]", "(root): expected object, got array" },
        { R"({"type": ["integer", "null"]})", "2.5", "(root): expected integer or null, got number" },
        { R"({"type": ["integer", "null"]})", "3.0", "" },
        { R"({"type": "integer"})", "true", "(root): expected integer, got boolean" },
        { R"({"type": "number"})", "\"1\"", "(root): expected number, got string" },
        { R"({"type": "wobbly"})", "{}", "" },
        { R"({"type": null})", "1", "" },
        { R"({"const": {"a": [1, "x"]}})", "1", R"((root): must be {"a": [1, "x"]})" },
        { R"({"const": null})", "0", "(root): must be null" },
        { R"({"const": null})", "null", "" },
        { R"({"enum": []})", "1", "(root): '1' is not one of " },
        { R"({"enum": "abc"})", "1", "" },
        { R"({"enum": ["a", 2, true]})", "\"b\"", "(root): 'b' is not one of a, 2, 1" },
        { R"({"enum": [1]})", "1.0", "" },
        { R"({"enum": [1]})", "true", "(root): '1' is not one of 1" },
        { R"({"minimum": 5})", "3", "(root): 3 is below the minimum 5" },
        { R"({"maximum": 5})", "5.5", "(root): 5.5 is above the maximum 5" },
        { R"({"exclusiveMinimum": 0})", "0", "(root): 0 must be greater than 0" },
        { R"({"exclusiveMaximum": 10})", "10", "(root): 10 must be less than 10" },
        { R"({"minimum": "5"})", "3", "" },
        { R"({"multipleOf": 0.1})", "0.3", "(root): 0.3 is not a multiple of 0.1" },
        { R"({"multipleOf": 0.5})", "1.5", "" },
        { R"({"multipleOf": 0})", "1.5", "" },
        { R"({"pattern": "^a"})", "\"ba\"", "(root): 'ba' does not match ^a" },
        { R"({"pattern": "a"})", "\"bab\"", "" },
        { R"({"pattern": "("})", "\"anything\"", "" },
        { R"({"minLength": 2})", "\"\\u00e9a\"", "" },
        { R"({"minLength": 3})", "\"\\u00e9a\"", "(root): '\xc3\xa9" "a' is shorter than 3 characters" },
        { R"({"maxLength": 1})", "\"ab\"", "(root): 'ab' is longer than 1 characters" },
        { R"({"prefixItems": [{"type": "integer"}], "items": false})", "[1, 2]", "/1: no value is allowed here" },
        { R"({"prefixItems": [{"type": "integer"}]})", "[\"x\"]", "/0: expected integer, got string" },
        { R"({"items": {"type": "string"}})", "[\"a\", 1]", "/1: expected string, got integer" },
        { R"({"minItems": 2})", "[1]", "(root): needs at least 2 items, has 1" },
        { R"({"maxItems": 1})", "[1, 2]", "(root): allows at most 1 items, has 2" },
        { R"({"uniqueItems": true})", "[1, 1.0]", "(root): items must be unique, 1 appears twice" },
        { R"({"contains": {"type": "string"}})", "[]", "(root): no item matches the required shape" },
        { R"({"contains": {"type": "string"}})", "[1, \"x\"]", "" },
        { R"({"required": ["x", ""]})", "{}", "(root): missing required property 'x'" },
        { R"({"additionalProperties": false, "properties": {"a": true}})", "{\"a\": 1, \"extra\": 2}", "/extra: unknown property 'extra'" },
        { R"({"additionalProperties": {"type": "string"}})", "{\"a\": 1}", "/a: expected string, got integer" },
        { R"({"patternProperties": {"(": {"type": "string"}}})", "{\"a\": 1}", "/a: expected string, got integer" },
        { R"({"patternProperties": {"^x": {"type": "string"}}, "additionalProperties": false})", "{\"x1\": \"s\", \"y\": 1}", "/y: unknown property 'y'" },
        { R"({"propertyNames": {"pattern": "^[a-z]+$"}})", "{\"A1\": 1}", "/A1: property name 'A1' is not allowed here ('A1' does not match ^[a-z]+$)" },
        { R"({"minProperties": 1})", "{}", "(root): needs at least 1 properties, has 0" },
        { R"({"maxProperties": 1})", "{\"a\": 1, \"b\": 2}", "(root): allows at most 1 properties, has 2" },
        { R"({"not": {"type": "string"}})", "\"x\"", "(root): matches a shape that is not allowed here" },
        { R"({"allOf": [{"type": "integer"}, {"minimum": 3}]})", "2", "(root): 2 is below the minimum 3" },
        { R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})", "2", "(root): is ambiguous: it matches 2 of the allowed shapes, which must be exactly one" },
        { R"({"oneOf": [{"type": "integer"}, {"type": "string"}]})", "2", "" },
        { R"({"anyOf": []})", "2", "(root): matches none of the allowed shapes" },
        { R"({"anyOf": [{"const": 1}, {"const": 2}]})", "3", "(root): must be 1" },
        { R"({"anyOf": [{"const": 1}, {"const": 2}, {"properties": {"x": {"type": "string"}}}]})", "{\"x\": 5}", "/x: expected string, got integer" },
        { R"({"oneOf": [{"const": 1}, {"required": ["q"]}]})", "{}", "(root): missing required property 'q'" },
        { R"({"if": {"properties": {"kind": {"const": "a"}}, "required": ["kind"]}, "then": {"required": ["a"]}, "else": {"required": ["b"]}})",
          "{\"kind\": \"a\"}", "(root): missing required property 'a'" },
        { R"({"if": {"properties": {"kind": {"const": "a"}}, "required": ["kind"]}, "then": {"required": ["a"]}, "else": {"required": ["b"]}})",
          "{\"kind\": \"z\"}", "(root): missing required property 'b'" },
        { R"({"properties": {"a": false}})", "{\"a\": 1}", "/a: no value is allowed here" },
    };

    for (auto& c : cases)
        EXPECT_EQ (validate (c.schema, c.instance), juce::String (juce::CharPointer_UTF8 (c.failure))) << c.schema << " | " << c.instance;
}

TEST (StyleSchemaValidator, UnevaluatedPropertiesSeeWhatBranchesEvaluated)
{
    const char* schema = R"({
        "allOf": [{"properties": {"a": true}}],
        "anyOf": [{"properties": {"b": {"type": "string"}}, "required": ["zzz"]}, true],
        "unevaluatedProperties": false})";

    EXPECT_EQ (validate (schema, "{\"a\": 1}"), "");
    EXPECT_EQ (validate (schema, "{\"a\": 1, \"b\": \"x\"}"), "/b: property 'b' does not belong to this shape");

    const char* viaReference = R"({"$defs": {"base": {"properties": {"a": true}}}, "$ref": "#/$defs/base",
                                   "unevaluatedProperties": {"type": "string"}})";
    EXPECT_EQ (validate (viaReference, "{\"a\": 1, \"b\": \"x\"}"), "");
    EXPECT_EQ (validate (viaReference, "{\"a\": 1, \"b\": 2}"), "/b: expected string, got integer");
}

TEST (StyleSchemaValidator, ReferencesFollowJsonPointersAndLoopsAreCaught)
{
    struct Case
    {
        const char* schema;
        const char* instance;
        const char* failure;
    };

    const Case cases[] = {
        { R"({"$defs": {"a/b": {"type": "string"}}, "$ref": "#/$defs/a~1b"})", "1", "(root): expected string, got integer" },
        { R"({"$defs": {"a~b": {"type": "string"}}, "$ref": "#/$defs/a~0b"})", "1", "(root): expected string, got integer" },
        { R"({"$defs": {"list": [{"type": "string"}, {"type": "integer"}]}, "$ref": "#/$defs/list/1"})", "\"x\"", "(root): expected integer, got string" },
        { R"({"$defs": {"list": [true]}, "$ref": "#/$defs/list/3"})", "1", "(root): schema reference '#/$defs/list/3' does not resolve" },
        { R"({"$ref": "other.json#/a"})", "1", "(root): schema reference 'other.json#/a' does not resolve" },
        { R"({"$ref": "#abc"})", "1", "(root): schema reference '#abc' does not resolve" },
        { R"({"$ref": "#/missing"})", "1", "(root): schema reference '#/missing' does not resolve" },
        { R"({"$ref": 5, "type": "string"})", "1", "(root): expected string, got integer" },
        { R"({"$ref": "#/"})", "1", "(root): schema reference '#/' leads back to itself" },
        { R"({"$ref": "#"})", "1", "(root): schema reference '#' leads back to itself" },
        { R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"allOf": [{"$ref": "#/$defs/a"}]}}, "$ref": "#/$defs/a"})", "1",
          "(root): schema reference '#/$defs/a' leads back to itself" },
        { R"({"$defs": {"node": {"type": "object", "properties": {"child": {"$ref": "#/$defs/node"}}}}, "$ref": "#/$defs/node"})",
          "{\"child\": {\"child\": {\"child\": 5}}}", "/child/child/child: expected object, got integer" },
        { R"({"properties": {"items": {"type": "array", "items": {"$ref": "#"}}}})", "{\"items\": [{\"items\": [{\"items\": 3}]}]}",
          "/items/0/items/0/items: expected array, got integer" },
    };

    for (auto& c : cases)
        EXPECT_EQ (validate (c.schema, c.instance), c.failure) << c.schema;
}

TEST (StyleSchemaValidator, EqualityAndTypes)
{
    EXPECT_TRUE (StyleSchema::equalValues (juce::var (1), juce::var (1.0)));
    EXPECT_TRUE (StyleSchema::equalValues (juce::var ((juce::int64) 1), juce::var (1)));
    EXPECT_FALSE (StyleSchema::equalValues (juce::var (true), juce::var (1)));
    EXPECT_FALSE (StyleSchema::equalValues (juce::var ("1"), juce::var (1)));
    EXPECT_TRUE (StyleSchema::equalValues (juce::var(), juce::var::undefined()));
    EXPECT_TRUE (StyleSchema::equalValues (json (R"({"a": [1, {"b": null}]})"), json (R"({"a": [1.0, {"b": null}]})")));
    EXPECT_FALSE (StyleSchema::equalValues (json (R"({"a": 1})"), json (R"({"a": 1, "b": 1})")));
    EXPECT_FALSE (StyleSchema::equalValues (json (R"([1, 2])"), json (R"([2, 1])")));

    EXPECT_TRUE (StyleSchema::isWholeNumber (juce::var (3.0)));
    EXPECT_FALSE (StyleSchema::isWholeNumber (juce::var (std::numeric_limits<double>::infinity())));
    EXPECT_FALSE (StyleSchema::isWholeNumber (juce::var ("3")));
    EXPECT_TRUE (StyleSchema::typeMatches (juce::var(), "null"));
    EXPECT_TRUE (StyleSchema::typeMatches (juce::var ("x"), "anything"));

    EXPECT_EQ (StyleSchema::deeperFailure ("/a: x", "/a/b: y"), "/a/b: y");
    EXPECT_EQ (StyleSchema::deeperFailure ("/ab: x", "/cd: y"), "/ab: x");
}
