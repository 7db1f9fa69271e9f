// The XML document: parsing and its errors, the tree the importers walk,
// XPath selection, serialisation, and that a DOCTYPE never reaches outside.
#include "platform/xml/Document.h"

#include "platform/RuntimeError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The line breaks and indentation between the elements matter: the tests check that they do not
// turn up as child nodes. Orders 908 and 910 have state 0, order 909 has state 2.
const char* const kOrders = R"(<?xml version='1.0' encoding='UTF-8'?>
<eveapi version="2">
  <currentTime>2011-03-01 10:00:00</currentTime>
  <result>
    <rowset name="orders" key="orderID" columns="orderID,typeID,orderState">
      <row orderID="908" typeID="34" orderState="0" price="4.50"/>
      <row orderID="909" typeID="35" orderState="2" price="9.25"/>
      <row orderID="910" typeID="36" orderState="0" price="60.00"/>
    </rowset>
  </result>
  <cachedUntil>2011-03-01 11:00:00</cachedUntil>
</eveapi>)";

xml::Document Parse(const std::string& text) {
    xml::Document d;
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in
    // a function that returns a document.
    EXPECT_TRUE(d.LoadXML(text)) << d.ParseErrorReason();
    return d;
}

TEST(XmlDocument, FailedParseReportsAndLeavesNothing) {
    // Besides empty and badly nested input, a second root element and text before or after the
    // root are errors too, so an error page from a server is not taken for an answer.
    for (const char* text : {"", "<eveapi><result></eveapi>", "<html><br></html>", "not xml",
                             "<a/><b/>", "<a/>trailing text", "Service unavailable <b>now</b>"}) {
        SCOPED_TRACE(text);
        xml::Document d;
        EXPECT_FALSE(d.LoadXML(text));
        EXPECT_NE(d.ParseErrorCode(), 0);
        EXPECT_FALSE(d.ParseErrorReason().empty());
        EXPECT_TRUE(d.Empty());
        EXPECT_EQ(d.Xml(), "");
        // Selecting in an empty document gives a null node and does not throw.
        EXPECT_TRUE(d.SelectSingleNode("//*").IsNull());
    }
    // a later good load clears the error
    xml::Document d;
    // This load is meant to fail, so that there is an error for the next one to clear.
    d.LoadXML("<a>");
    ASSERT_TRUE(d.LoadXML("<a/>"));
    EXPECT_EQ(d.ParseErrorCode(), 0);
    EXPECT_EQ(d.ParseErrorReason(), "");
}

TEST(XmlDocument, RowsetChildrenAreOnlyItsRowsInDocumentOrder) {
    xml::Document d = Parse(kOrders);
    xml::Node rowset = d.SelectSingleNode("//eveapi/result/rowset");
    ASSERT_TRUE(rowset);
    xml::NodeList rows = rowset.ChildNodes();
    // Three, not seven: the white space around the rows is not counted as text nodes.
    ASSERT_EQ(rows.Length(), 3u);
    for (std::size_t i = 0; i < rows.Length(); ++i) {
        EXPECT_EQ(rows[i].NodeName(), "row");
        EXPECT_EQ(rows[i].Attribute("orderID").NodeValue(), std::to_string(908 + i));
    }
    // An index just past the end gives a null node.
    EXPECT_TRUE(rows.Item(3).IsNull());
    // an element's own text is its one child
    xml::Node cached = d.SelectSingleNode("//eveapi/cachedUntil");
    ASSERT_EQ(cached.ChildNodes().Length(), 1u);
    EXPECT_EQ(cached.FirstChild().NodeName(), "#text");
    EXPECT_EQ(cached.FirstChild().NodeValue(), "2011-03-01 11:00:00");
    EXPECT_FALSE(rows[0].HasChildNodes());
}

TEST(XmlDocument, AttributesInDocumentOrderWithExactNames) {
    xml::Document d = Parse(kOrders);
    xml::Node row = d.SelectSingleNode("//row");
    std::vector<std::pair<std::string, std::string>> got;
    for (const xml::Node& a : row.Attributes())
        got.emplace_back(a.NodeName(), a.NodeValue());
    const std::vector<std::pair<std::string, std::string>> want = {
        {"orderID", "908"}, {"typeID", "34"}, {"orderState", "0"}, {"price", "4.50"}};
    EXPECT_EQ(got, want);
    // Unlike the INI keys, attribute names are compared with regard to case.
    EXPECT_TRUE(row.Attribute("typeid").IsNull());
    EXPECT_EQ(row.Attribute("typeID").Text(), "34");
}

TEST(XmlDocument, SelectionsByPathPredicateAndRelativeStep) {
    xml::Document d = Parse(R"(<evec_api><marketstat>
        <type id="34"><all><avg>4.31</avg><max>5</max></all><sell><avg>4.40</avg></sell></type>
        <type id="35"><all><avg>8.02</avg></all></type>
      </marketstat>
      <prices><price type="Jita Sell">7</price><price type="Amarr">3</price></prices></evec_api>)");
    struct Case {
        const char* xpath;
        std::vector<std::string> texts;
    };
    // The last case joins the avg text 4.31 and the max text 5 without a separator, which gives
    // 4.315. The case for id 36 matches nothing and must give an empty list and a null first node,
    // not an error.
    for (const auto& [xpath, texts] : {
             Case{"//type/all/avg", {"4.31", "8.02"}},
             Case{"//evec_api/marketstat/type[@id=35]/all/avg", {"8.02"}},
             Case{"//price[@type='Jita Sell']", {"7"}}, Case{"//type[@id=36]", {}},
             Case{"//type/@id", {"34", "35"}},
             Case{"//type[@id=34]/all", {"4.315"}}, // the text of all descendants
         }) {
        SCOPED_TRACE(xpath);
        std::vector<std::string> got;
        for (const xml::Node& n : d.SelectNodes(xpath))
            got.push_back(n.Text());
        EXPECT_EQ(got, texts);
        xml::Node first = d.SelectSingleNode(xpath);
        EXPECT_EQ(first.IsNull(), texts.empty());
        // front() on an empty vector is undefined, so the case without matches has to skip this
        // check.
        if (!texts.empty()) {
            EXPECT_EQ(first.TypedValue(), texts.front());
        }
    }
    // relative to a node: child steps; an absolute path still starts at the root
    xml::Node type = d.SelectSingleNode("//type[@id=34]");
    EXPECT_EQ(type.SelectSingleNode("all").SelectSingleNode("avg").Text(), "4.31");
    EXPECT_EQ(type.SelectSingleNode("sell/avg").Text(), "4.40");
    // The star selects child elements at one level only: all and sell, not the avg and max inside
    // them.
    EXPECT_EQ(type.SelectNodes("*").Length(), 2u);
    EXPECT_EQ(type.SelectSingleNode("/evec_api/prices/price").Text(), "7");
    xml::Node id = type.SelectSingleNode("@id");
    EXPECT_TRUE(id.IsAttribute());
    EXPECT_EQ(id.NodeName(), "id");
    EXPECT_EQ(id.NodeValue(), "34");
    // A selection on a null node is null again, so steps can be chained without testing each
    // result.
    EXPECT_EQ(xml::Node().SelectSingleNode("a").IsNull(), true);
}

TEST(XmlDocument, InvalidXPathRaises) {
    xml::Document d = Parse(kOrders);
    // An unclosed predicate, an empty expression, a comparison without its right side and an
    // unknown axis. All of them raise, whereas a valid path without a match gives an empty list.
    for (const char* xpath : {"//row[", "", "//row[@orderState=]", "bad::axis"}) {
        SCOPED_TRACE(xpath);
        try {
            d.SelectNodes(xpath);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), errnum::XmlXPathError);
            EXPECT_NE(e.Description().find("XPath"), std::string::npos);
        }
    }
}

TEST(XmlDocument, SerialisedTextReadsBackTheSame) {
    xml::Document d = Parse(kOrders);
    std::string text = d.Xml();
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix also
    // shows that the encoding has left the declaration and that the indentation between the
    // elements is gone.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?><eveapi version=\"2\"><currentTime>", 0), 0u)
        << text;
    xml::Document again = Parse(text);
    // Serialising a second time must change nothing.
    EXPECT_EQ(again.Xml(), text);
    EXPECT_EQ(again.SelectNodes("//row[@orderState=0]").Length(), 2u);
    EXPECT_EQ(xml::Document().Xml(), "");
    // escaping survives the round trip
    xml::Document esc = Parse("<a t=\"x &amp; &quot;y&quot;\">1 &lt; 2</a>");
    EXPECT_EQ(Parse(esc.Xml()).DocumentElement().Attribute("t").NodeValue(), "x & \"y\"");
    EXPECT_EQ(Parse(esc.Xml()).DocumentElement().Text(), "1 < 2");
}

TEST(XmlDocument, BytesAreDecodedAndTextIsTakenAsIs) {
    // a body in Latin-1, as its declaration says, becomes UTF-8 text
    xml::Document d;
    // The byte FC is the u with umlaut in Latin-1 and becomes the two bytes C3 BC in UTF-8.
    // LoadBytes goes by the declaration, while LoadXML, used by Parse, takes its text as UTF-8
    // already.
    ASSERT_TRUE(d.LoadBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>M\xfcller</n>"));
    EXPECT_EQ(d.DocumentElement().Text(), "M\xc3\xbcller");
    // the text written back no longer claims Latin-1
    EXPECT_EQ(d.Xml().find("ISO-8859-1"), std::string::npos);
    EXPECT_EQ(Parse(d.Xml()).DocumentElement().Text(), "M\xc3\xbcller");
    // a decoded text ignores what its declaration claims
    EXPECT_EQ(Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>M\xc3\xbcller</n>")
                  .DocumentElement()
                  .Text(),
              "M\xc3\xbcller");
}

TEST(XmlDocument, DoctypeNeitherFetchesNorExpandsEntities) {
    TempDir dir;
    const std::string secret = (dir / "secret.txt").string();
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // a document is loaded.
    std::ofstream(secret) << "TOP-SECRET-CONTENT";
    // ext points at the file written above, and b refers to a ten times, so that expanding it
    // would give 100 letters. One is used as element text, the other as an attribute value,
    // because a parser handles the two places separately.
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE eveapi [\n"
                             "  <!ENTITY ext SYSTEM \"file://" +
                             secret +
                             "\">\n"
                             "  <!ENTITY a \"aaaaaaaaaa\">\n"
                             "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                             "]>\n<eveapi><error code=\"&b;\">&ext;</error></eveapi>";
    const std::string file = (dir / "answer.xml").string();
    std::ofstream(file) << text;
    xml::Document fromText, fromFile;
    // The results of both loads are left unchecked on purpose: what counts is that neither the
    // file's content, nor the expanded letters, nor the DOCTYPE shows up in what can be read
    // afterwards.
    fromText.LoadXML(text);
    fromFile.Load(file);
    for (const xml::Document* d : {&fromText, &fromFile}) {
        std::string all = d->Xml() + d->SelectSingleNode("//error").Text() +
                          d->SelectSingleNode("//error/@code").NodeValue();
        EXPECT_EQ(all.find("TOP-SECRET"), std::string::npos) << all;
        EXPECT_EQ(all.find("aaaaaaaaaa"), std::string::npos) << all;
        EXPECT_EQ(all.find("DOCTYPE"), std::string::npos) << all;
    }
}

TEST(XmlDocument, LoadFromFile) {
    TempDir dir;
    const std::string path = (dir / "orders.xml").string();
    std::ofstream(path) << kOrders;
    xml::Document d;
    ASSERT_TRUE(d.Load(path));
    EXPECT_EQ(d.SelectNodes("//row").Length(), 3u);
    // A failed load also drops the orders loaded before, as the check for an empty document below
    // shows.
    EXPECT_FALSE(d.Load((dir / "missing.xml").string()));
    EXPECT_NE(d.ParseErrorCode(), 0);
    EXPECT_TRUE(d.Empty());
}

TEST(XmlDocument, NodesStayValidWhenTheDocumentMoves) {
    xml::Document d = Parse(kOrders);
    xml::NodeList rows = d.SelectNodes("//row");
    xml::Node root = d.DocumentElement();
    // The nodes were taken before the move, so they must not depend on the address of the Document
    // object. The moves into the vector, which may move its elements again as it grows, test the
    // same.
    xml::Document moved = std::move(d);
    std::vector<xml::Document> many;
    many.push_back(std::move(moved));
    many.emplace_back();
    EXPECT_EQ(rows[2].Attribute("price").NodeValue(), "60.00");
    EXPECT_EQ(root.NodeName(), "eveapi");
    // Two nodes are equal when they stand for the same place in the tree; root was obtained from
    // d, this one from the moved document.
    EXPECT_EQ(many[0].DocumentElement(), root);
}

TEST(XmlDocument, FullWalletPageSelectsEveryRowInOrder) {
    std::string text = "<eveapi version=\"2\"><result><rowset name=\"transactions\">\n";
    // The ids run from 1000000 to 1002559, so the first and the last row show whether the order
    // was kept. Each row ends in a line break, which must not add to the child count checked at
    // the end.
    for (int i = 0; i < 2560; ++i)
        text += "  <row transactionID=\"" + std::to_string(1000000 + i) +
                "\" typeID=\"34\" price=\"4.50\"/>\n";
    text += "</rowset></result></eveapi>";
    xml::Document d = Parse(text);
    xml::NodeList rows = d.SelectNodes("//eveapi/result/rowset/row");
    // ASSERT, because the index 2559 below needs the full list.
    ASSERT_EQ(rows.Length(), 2560u);
    EXPECT_EQ(rows[0].Attribute("transactionID").NodeValue(), "1000000");
    EXPECT_EQ(rows[2559].Attribute("transactionID").NodeValue(), "1002559");
    EXPECT_EQ(d.SelectSingleNode("//eveapi/result/rowset").ChildNodes().Length(), 2560u);
}

} // namespace
