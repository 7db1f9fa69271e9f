// DomProbe FILE: loads an XML file and prints the first row of an API
// document's rowset with each of its attributes; "Nothing" when there is none
// or the file does not load.
#include "platform/RuntimeError.h"
#include "platform/Variant.h"
#include "platform/xml/Document.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i)
        path += (i > 1 ? " " : "") + std::string(argv[i]);

    xml::Document doc;
    doc.Load(path);
    const xml::Node row = doc.SelectSingleNode("//eveapi/result/rowset/row");
    if (!row) {
        std::cout << "Nothing\n";
        return 0;
    }
    try {
        std::cout << "Object: " << row.NodeName() << "\n";
        const xml::NodeList attributes = row.Attributes();
        std::cout << attributes.Length() << "\n";
        for (const xml::Node& a : attributes) {
            // an attribute's value is always text
            const Variant value(a.NodeValue());
            std::cout << "VariantType: " << value.VarType() << ", Value: " << value.ToString()
                      << "\t" << a.NodeName() << "\n";
        }
    } catch (const RuntimeError& e) {
        std::cout << "Error: " << e.Number() << "\n";
    }
    return 0;
}
