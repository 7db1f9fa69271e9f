// The four never-failing readers: values out of API documents, empty for
// anything missing or broken, and event 201 only for failures of the document object.
#include "api/modEVEAPIUtil.h"

#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// Both transactionID values are above the 32-bit range, so the readers have to hand attributes on
// as text instead of converting them.
const char* const kBalance = R"(<?xml version='1.0' encoding='UTF-8'?>
<eveapi version="2">
  <currentTime>2011-03-01 10:00:00</currentTime>
  <result>
    <paidUntil>2011-04-01 12:00:00</paidUntil>
    <rowset name="transactions" key="transactionID">
      <row transactionID="1234567890123" typeID="34" typeName="Tritanium" price="4.50"/>
      <row transactionID="1234567890124" typeID="35" typeName="Pyerite" price="9.25"/>
    </rowset>
  </result>
  <cachedUntil>2011-03-01 11:00:00</cachedUntil>
</eveapi>)";

// The error text is split by a child element. Reading the node has to join "Authentication ",
// "failure" and "." into one string, which the text case below expects.
const char* const kError = R"(<?xml version='1.0' encoding='UTF-8'?>
<eveapi version="2">
  <currentTime>2011-03-01 10:00:00</currentTime>
  <error code="203">Authentication <b>failure</b>.</error>
  <cachedUntil>2011-03-02 10:00:00</cachedUntil>
</eveapi>)";

class ApiUtilTest : public ::testing::Test {
protected:
    TestContext ctx{0}; // no tracing, as a run without a trace level
};

// One table drives both document readers: a null attribute selects GetXMLNodeValue, any other
// value GetXMLAttributeValue. Where the path matches several rows the first one counts, so
// typeName gives "Tritanium" and not "Pyerite".
TEST_F(ApiUtilTest, DocumentReadersFindValuesOrGiveEmpty) {
    struct Case {
        const char* xpath;
        const char* attribute; // null: read the node's text
        const char* xml;
        const char* want;
    };
    for (const auto& [xpath, attribute, xmlText, want] : {
             Case{"//eveapi/cachedUntil", nullptr, kBalance, "2011-03-01 11:00:00"},
             Case{"//eveapi/result/paidUntil", nullptr, kBalance, "2011-04-01 12:00:00"},
             Case{"//eveapi/error", nullptr, kError, "Authentication failure."},
             Case{"//eveapi/error", "code", kError, "203"},
             Case{"//eveapi/error", "code", kBalance, ""}, // a normal answer has no error
             Case{"//eveapi/error", "Code", kError, ""},   // names match case-sensitively
             Case{"//eveapi/result/rowset/row", "typeName", kBalance, "Tritanium"},
             Case{"//eveapi/result/logonCount", nullptr, kBalance, ""},
             Case{"//eveapi/error", nullptr, "<eveapi><error code='1'>x</eveapi>", ""},
             Case{"//eveapi/error", "code", "", ""},
             Case{"//eveapi/error", "code", "<html><body>502 Bad Gateway<br></body></html>", ""},
         }) {
        // The null attribute is swapped for a label first, because appending a null pointer to a
        // std::string is undefined behaviour.
        SCOPED_TRACE(std::string(xpath) + " " + (attribute ? attribute : "(text)"));
        std::string got = attribute ? GetXMLAttributeValue(xpath, attribute, xmlText)
                                    : GetXMLNodeValue(xpath, xmlText);
        EXPECT_EQ(got, want);
    }
    // missing values and broken documents are silent
    EXPECT_TRUE(ctx.Events().empty());
}

// Covers the readers that start from a node already found. A default-constructed xml::Node stands
// for a search without a hit, so callers may pass such a result on unchecked and get an empty
// string.
TEST_F(ApiUtilTest, NodeReadersWalkRowsAndTolerateNullNodes) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    xml::NodeList rows = doc.SelectSingleNode("//eveapi/result/rowset").ChildNodes();
    // The sample has line breaks and indentation around its rows; a length of 2 shows that these
    // blanks do not count as child nodes. The indexes below rely on it.
    ASSERT_EQ(rows.Length(), 2u);
    EXPECT_EQ(GetXMLAttributeValue(rows[0], "transactionID"), "1234567890123");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], "price"), "9.25");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], "typeid"), "");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], ""), "");
    EXPECT_EQ(GetXMLAttributeValue(xml::Node(), "typeID"), "");

    xml::Node result = doc.SelectSingleNode("//eveapi/result");
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "paidUntil"), "2011-04-01 12:00:00");
    // The path is relative to the node passed in and may end in an attribute. Two rows match and
    // the first gives "34".
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "rowset/row/@typeID"), "34");
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "nothing"), "");
    EXPECT_EQ(GetXMLNodeValueFromNode(xml::Node(), "paidUntil"), "");
    EXPECT_TRUE(ctx.Events().empty());
}

// A path that cannot be compiled differs from one that finds nothing: both give an empty string,
// but the bad path also leaves one event per call.
TEST_F(ApiUtilTest, InvalidXPathIsLoggedAsXmlErrorAndGivesEmpty) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    struct Case {
        const char* traceText;
        std::string got;
    };
    // The readers run while this array is filled. A braced list is evaluated from left to right,
    // so event i belongs to case i.
    const Case cases[] = {
        {"modEVEAPIUtil:GetXMLNodeValue->", GetXMLNodeValue("//eveapi[", kBalance)},
        {"modEVEAPIUtil:GetXMLAttributeValue->",
         GetXMLAttributeValue("//row[@typeID=]", "typeID", kBalance)},
        {"modEVEAPIUtil:GetXMLNodeValueFromNode->",
         GetXMLNodeValueFromNode(doc.DocumentElement(), "result//")},
    };
    const std::vector<LoggedEvent> logged = ctx.Events();
    // Has to be an ASSERT: the loop uses the event index on cases, and a surplus event would read
    // past the end of the array.
    ASSERT_EQ(logged.size(), std::size(cases));
    for (size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(cases[i].traceText);
        EXPECT_EQ(cases[i].got, "");
        // trace text + number + ", " + source + ", " + description, as event 201
        EXPECT_EQ(logged[i].id, logevent::XMLError);
        const std::string head =
            std::string(cases[i].traceText) + std::to_string(errnum::XmlXPathError) + ", ";
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // "starts with head". The source and description after it come from the XML library and
        // are left open.
        EXPECT_EQ(logged[i].message.rfind(head, 0), 0u) << logged[i].message;
    }
}

TEST_F(ApiUtilTest, EntryTracesNameTheReaderAndItsArguments) {
    // Raises the level the fixture set to 0; the entry traces checked below are written at this
    // level.
    ctx.AppLog().SetTraceLevel(2);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    // The small document lacks the value on purpose: the trace lists the arguments of the call,
    // whatever the search gives.
    GetXMLNodeValue("//eveapi/cachedUntil", "<eveapi/>");
    GetXMLAttributeValue(doc.SelectSingleNode("//row"), "typeID");
    const std::vector<LoggedEvent> traces = ctx.Events(logevent::Trace);
    ASSERT_EQ(traces.size(), 2u);
    // Each argument takes two lines, its text and its type number. A string is written out in
    // full, while the node in the second trace appears just as its type name.
    EXPECT_EQ(traces[0].message, "modEVEAPIUtil:GetXMLNodeValue->\r\n"
                                 "//eveapi/cachedUntil\r\nVarType: 8\r\n"
                                 "<eveapi/>\r\nVarType: 8");
    EXPECT_EQ(traces[1].message, "modEVEAPIUtil:GetXMLAttributeValue->\r\n"
                                 "IXMLDOMElement\r\nVarType: 9\r\n"
                                 "typeID\r\nVarType: 8");
}

} // namespace
