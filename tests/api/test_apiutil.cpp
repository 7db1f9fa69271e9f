// The four never-failing readers: values out of API documents, empty for
// anything missing or broken, and event 201 only for failures of the document object.
#include "api/modEVEAPIUtil.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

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

const char* const kError = R"(<?xml version='1.0' encoding='UTF-8'?>
<eveapi version="2">
  <currentTime>2011-03-01 10:00:00</currentTime>
  <error code="203">Authentication <b>failure</b>.</error>
  <cachedUntil>2011-03-02 10:00:00</cachedUntil>
</eveapi>)";

class ApiUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetLogPath(dir.Str());
        ctx.log = &log;
        previous = InstallContext(&ctx);
    }
    void TearDown() override { InstallContext(previous); }

    // Everything written to the log so far.
    std::string LogText() {
        if (log.LogFileName().empty()) return std::string();
        log.CloseLog();
        std::ifstream in(log.LogPath() + log.LogFileName());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempDir dir;
    cAppLog log;
    Context ctx;
    Context* previous = nullptr;
};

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
        SCOPED_TRACE(std::string(xpath) + " " + (attribute ? attribute : "(text)"));
        std::string got = attribute ? GetXMLAttributeValue(xpath, attribute, xmlText)
                                    : GetXMLNodeValue(xpath, xmlText);
        EXPECT_EQ(got, want);
    }
    // missing values and broken documents are silent
    EXPECT_EQ(LogText(), "");
}

TEST_F(ApiUtilTest, NodeReadersWalkRowsAndTolerateNullNodes) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    xml::NodeList rows = doc.SelectSingleNode("//eveapi/result/rowset").ChildNodes();
    ASSERT_EQ(rows.Length(), 2u);
    EXPECT_EQ(GetXMLAttributeValue(rows[0], "transactionID"), "1234567890123");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], "price"), "9.25");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], "typeid"), "");
    EXPECT_EQ(GetXMLAttributeValue(rows[1], ""), "");
    EXPECT_EQ(GetXMLAttributeValue(xml::Node(), "typeID"), "");

    xml::Node result = doc.SelectSingleNode("//eveapi/result");
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "paidUntil"), "2011-04-01 12:00:00");
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "rowset/row/@typeID"), "34");
    EXPECT_EQ(GetXMLNodeValueFromNode(result, "nothing"), "");
    EXPECT_EQ(GetXMLNodeValueFromNode(xml::Node(), "paidUntil"), "");
    EXPECT_EQ(LogText(), "");
}

TEST_F(ApiUtilTest, InvalidXPathIsLoggedAsXmlErrorAndGivesEmpty) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    struct Case {
        const char* traceText;
        std::string got;
    };
    const Case cases[] = {
        {"modEVEAPIUtil:GetXMLNodeValue->", GetXMLNodeValue("//eveapi[", kBalance)},
        {"modEVEAPIUtil:GetXMLAttributeValue->",
         GetXMLAttributeValue("//row[@typeID=]", "typeID", kBalance)},
        {"modEVEAPIUtil:GetXMLNodeValueFromNode->",
         GetXMLNodeValueFromNode(doc.DocumentElement(), "result//")},
    };
    std::string text = LogText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traceText);
        EXPECT_EQ(c.got, "");
        // trace text + number + ", " + source + ", " + description, as event 201
        std::string line = std::string(c.traceText) + std::to_string(errnum::XmlXPathError) + ", ";
        std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        std::string head = text.substr(0, at);
        EXPECT_NE(head.rfind("EventID  : 201"), std::string::npos);
    }
}

TEST_F(ApiUtilTest, EntryTracesNameTheReaderAndItsArguments) {
    log.SetTraceLevel(2);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML(kBalance));
    GetXMLNodeValue("//eveapi/cachedUntil", "<eveapi/>");
    GetXMLAttributeValue(doc.SelectSingleNode("//row"), "typeID");
    std::string text = LogText();
    EXPECT_NE(text.find("modEVEAPIUtil:GetXMLNodeValue->\r\n//eveapi/cachedUntil\r\nVarType: 8\r\n"
                        "<eveapi/>\r\nVarType: 8"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("modEVEAPIUtil:GetXMLAttributeValue->\r\nIXMLDOMElement\r\nVarType: 9\r\n"
                        "typeID\r\nVarType: 8"),
              std::string::npos)
        << text;
}

} // namespace
