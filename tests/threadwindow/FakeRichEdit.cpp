// A library that the tests install under the rich-edit library's names.
extern "C" int FakeRichEditLoaded() {
    return 1;
}
