// Kernel input file and linear-system file: round trips, the layouts of
// the versions, the failure texts and the name-matched update.
#include <math.h>

#include <fstream>
#include <iterator>

#include "alin.h"
#include "amat_test.h"
#include "aquillrun.h"
#include "capture_logger.h"

using namespace amattest;

namespace {

// One variable of a simulation input, in plain types so that tests can list variables as tables.
// makeInput turns such rows into a SimulationInput; the tests write it, read it back or update it
// by name, and compare the result with these values.
struct Row {
  const char* name;
  const char* description;
  double value, weight, minimum, maximum, nominal;
  int kind, category, baseType;
};

// Builds the input on the heap with calloc and strdup, because aquillrunDel later releases it.
// Only parameters (category 1) and states (category 2) are counted here; the other counts are left
// as aquillrunNew set them.
SimulationInput* makeInput(const std::vector<Row>& rows, bool descriptions = true) {
  SimulationInput* in = aquillrunNew();
  in->ni = (int)rows.size();
  // The spare element keeps the allocation non-empty for an empty table and leaves a null pointer
  // after the last name.
  in->initialName = (char**)calloc(rows.size() + 1, sizeof(char*));
  in->initialDescription = descriptions ? (char**)calloc(rows.size() + 1, sizeof(char*)) : nullptr;
  in->initialValue = (InitialValueEntry*)calloc(rows.size() + 1, sizeof(InitialValueEntry));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    in->initialName[i] = strdup(r.name);
    if (descriptions) in->initialDescription[i] = strdup(r.description);
    InitialValueEntry& e = in->initialValue[i];
    e.value = r.value;
    e.weight = r.weight;
    e.minimum = r.minimum;
    e.maximum = r.maximum;
    e.nominal = r.nominal;
    e.kind = (unsigned char)r.kind;
    e.category = (unsigned char)r.category;
    e.baseType = (unsigned short)r.baseType;
    if (r.category == 1) ++in->np;
    if (r.category == 2) ++in->nx;
  }
  return in;
}

// Nine rows of which seven are written: category 0 and an empty name are both left out. Those two
// stand last, so an index below 7 means the same variable before and after the round trip. The
// nameless row still counts as a parameter in makeInput, which gives np = 2 there and 1 after
// reading.
const std::vector<Row> kRows = {
    {"p", "a parameter", 1.5, 0, 0, 10, 0, aquillrunFixed, 1, 0},
    {"x", "a state", -2, 0.5, -5, 5, 0, aquillrunDesired, 2, 0},
    {"der(x)", "its derivative", 0.25, 0, 0, 0, 0, aquillrunFree, 3, 0},
    {"y", "an output", 3, 0, 0, 0, 0, aquillrunContinue, 4, 2},
    {"u", "an input", 4, 0, 0, 0, 0, aquillrunFixed, 5, 1},
    {"w", "", 5, 0, 0, 0, 0, aquillrunFree, 6, 0},
    {"s", "text value", 0, 0, 0, 0, 0, aquillrunFixed, 8, 0},
    {"gone", "not written", 6, 0, 0, 0, 0, aquillrunFixed, 0, 0},
    {"", "no name", 7, 0, 0, 0, 0, aquillrunFixed, 1, 0},
};

// Fixture that owns the inputs given to keep and releases them at the end, also when an ASSERT
// leaves the test early.
class Aquillrun : public TempDir {
 protected:
  // aquillrunDel releases what the record points to, and the record itself is freed separately.
  void TearDown() override {
    for (SimulationInput* in : owned) {
      aquillrunDel(in);
      free(in);
    }
    TempDir::TearDown();
  }
  // Null is passed through, so the result of a failed read can be wrapped directly. A record must
  // be kept once only, or it is freed twice; this is why an update, which returns the model it was
  // given, is not wrapped again.
  SimulationInput* keep(SimulationInput* in) {
    if (in) owned.push_back(in);
    return in;
  }
  std::vector<SimulationInput*> owned;
};

TEST_F(Aquillrun, RoundTripsInBothForms) {
  SimulationInput* in = keep(makeInput(kRows));
  // The changed numbers, such as 2.5 and 0.125, are exact in binary, so the text form cannot alter
  // them by rounding.
  in->experiment.StartTime = 1;
  in->experiment.StopTime = 2.5;
  in->experiment.MaxFixedStep = 0.125;
  in->experiment.Algorithm = 3;
  in->method.hmax = 0.75;
  in->method.memkey = 17;
  in->method.debug = 4;
  in->settings.la = 0;
  in->settings.lform = 0;
  for (int format : {0, 1}) {
    const std::string p = path(format ? "dsin.mat" : "dsin.txt");
    ASSERT_EQ(0, aquillrunWrite(p.c_str(), format, "a run", *in));
    SimulationInput* back = keep(aquillrunRead(p.c_str(), nullptr));
    ASSERT_NE(nullptr, back) << err();
    // memcmp covers the whole structure, padding bytes included, so a field added later is checked
    // without touching the test.
    EXPECT_EQ(0, memcmp(&in->experiment, &back->experiment, sizeof in->experiment));
    EXPECT_EQ(0, memcmp(&in->method, &back->method, sizeof in->method));
    EXPECT_EQ(0, memcmp(&in->settings, &back->settings, sizeof in->settings));
    // The counts are worked out from the categories read: one each of 1, 2, 4, 5 and 6. The row of
    // category 8 is in ni but in none of these counts.
    ASSERT_EQ(7, back->ni);
    EXPECT_EQ(1, back->np);
    EXPECT_EQ(1, back->nx);
    EXPECT_EQ(1, back->ny);
    EXPECT_EQ(1, back->nu);
    EXPECT_EQ(1, back->nw);
    for (int i = 0; i < 7; ++i) {
      const InitialValueEntry &a = in->initialValue[i], &b = back->initialValue[i];
      EXPECT_STREQ(in->initialName[i], back->initialName[i]);
      // An empty description may come back as a null pointer, which EXPECT_STREQ would not treat
      // as equal to an empty string.
      EXPECT_STREQ(in->initialDescription[i], back->initialDescription[i] ? back->initialDescription[i] : "");
      EXPECT_EQ(a.value, b.value) << i;
      EXPECT_EQ(a.kind, b.kind) << i;
      EXPECT_EQ(a.weight, b.weight) << i;
      EXPECT_EQ(a.minimum, b.minimum) << i;
      EXPECT_EQ(a.maximum, b.maximum) << i;
      EXPECT_EQ(a.category, b.category) << i;
      EXPECT_EQ(a.baseType, b.baseType) << i;
    }
    SimulationInput* copy = keep(aquillrunCopy(back));
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("der(x)", copy->initialName[2]);
    // The names must be duplicated and not shared, since both records are released on their own in
    // TearDown.
    EXPECT_NE(back->initialName[2], copy->initialName[2]);
  }
}

TEST_F(Aquillrun, TextFileLayout) {
  SimulationInput* in = keep(makeInput(kRows));
  const std::string p = path("dsin.txt");
  ASSERT_EQ(0, aquillrunWrite(p.c_str(), 0, "d", *in));
  const std::string text = slurp(p);
  std::istringstream lines(text);
  std::string line, block;
  int valueRows = 0;
  while (std::getline(lines, line)) {
    // Remembers the latest declaration, so that a value line can be assigned to its matrix. A
    // declaration starts in the first column, while rows of values and comment lines do not match
    // these prefixes.
    if (line.rfind("double ", 0) == 0 || line.rfind("int ", 0) == 0 || line.rfind("char ", 0) == 0) block = line;
    const size_t first = line.find_first_not_of(' ');
    // The cast is needed because isdigit is undefined for negative char values.
    const bool value = first != std::string::npos && (isdigit((unsigned char)line[first]) || line[first] == '-');
    if (value && (block.find("experiment") != std::string::npos || block.find("method") != std::string::npos ||
                  block.find("settings") != std::string::npos)) {
      // The "#" stands at index 27 in all three matrices: the 24 characters of a double and three
      // blanks. The integers of settings are padded to the same place.
      EXPECT_EQ(27u, line.find('#')) << line;
      ++valueRows;
    }
  }
  // 7 rows of experiment, 27 of method and 13 of settings. The count guards against the loop above
  // matching no lines and passing without a check.
  EXPECT_EQ(7 + 27 + 13, valueRows);
  // Fixed pieces of the explanatory text and the declarations. The last one stops after the 7
  // rows, so the width of the name column is left open.
  for (const char* piece :
       {"\n#    Experiment parameters\ndouble experiment(7,1)\n", "\n#    Output parameters\nint settings(13,1)\n",
        "# - If parameters, states and inputs are FIXED, and other variables\n", "   # memkey   (not used)\n",
        "   # debug    flags for debug information (1<<0 uses pdebug) \n",
        "                           #>=14| others |  ode |yes/no |  2-5   |   yes |  yes  |\n", "   # der(x)\n",
        "\n#    Names of initial variables\nchar initialName(7,"})
    EXPECT_NE(std::string::npos, text.find(piece)) << piece;
}

// A 1.x file from its matrices.
void writeFile(const std::string& p, const char* version, std::vector<AmatMatrix> ms) {
  std::vector<AmatWriteEntry> table;
  // The loop must take references: the table stores the addresses of the matrices, and these have
  // to stay valid until the write below.
  for (AmatMatrix& m : ms) table.push_back({&m, 0, nullptr, nullptr});
  // ASSERT returns from this helper only; the calling test goes on after a failed write.
  ASSERT_EQ(0, amatWriteAll(p.c_str(), 1, "Aquillrun", version, "", table.data(), (int)table.size()));
}

TEST_F(Aquillrun, ColumnOneKindsAndVersionLayouts) {
  const std::string p = path("k.mat");
  char n0[] = "a", n1[] = "b", n2[] = "c", n3[] = "d";
  char* names[] = {n0, n1, n2, n3};
  // Column 1 of 0.5, -1.2, -1.6, 1e-15, all parameters.
  std::vector<double> v = {0.5, -1.2, -1.6, 1e-15, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
  writeFile(p, "1.4", {mat("initialName", 4, 0, charMatrix, names), mat("initialValue", 4, 6, doubleMatrix, v.data())});
  SimulationInput* in = keep(aquillrunRead(p.c_str(), nullptr));
  ASSERT_NE(nullptr, in) << err();
  // Column 1 holds both the kind and the weight. A positive 0.5 means desired with that weight;
  // -1.2 is nearest to -1 and reads as fixed, -1.6 is nearest to -2 and reads as continue, and
  // 1e-15 is close enough to 0 to be free.
  const int kinds[] = {aquillrunDesired, aquillrunFixed, aquillrunContinue, aquillrunFree};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kinds[i], in->initialValue[i].kind) << i;
  EXPECT_EQ(0.5, in->initialValue[0].weight);
  EXPECT_EQ(0.0, in->initialValue[1].weight);
  EXPECT_EQ(nullptr, in->initialDescription);

  // The same seven rows are refused under version 1.2, which allows six, and accepted under 1.4,
  // so the limit depends on the version in the class matrix.
  double e7[] = {0, 1, 0, 50, 1e-6, 0.01, 4};
  writeFile(p, "1.2", {mat("experiment", 7, 1, doubleMatrix, e7)});
  EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), nullptr));
  EXPECT_NE(std::string::npos, err().find("has 7 instead of 6 rows (file version number < 1.3).\n")) << err();
  writeFile(p, "1.4", {mat("experiment", 7, 1, doubleMatrix, e7)});
  SimulationInput* x = keep(aquillrunRead(p.c_str(), nullptr));
  ASSERT_NE(nullptr, x) << err();
  EXPECT_EQ(0.01, x->experiment.MaxFixedStep);
  EXPECT_EQ(4, x->experiment.Algorithm);
  EXPECT_EQ(50, x->experiment.nInterval);

  // A shorter experiment of a newer version: only the rows present.
  double e5[] = {2, 3, 0, 10, 1e-3};
  writeFile(p, "1.4", {mat("experiment", 5, 1, doubleMatrix, e5)});
  SimulationInput* s = keep(aquillrunRead(p.c_str(), nullptr));
  ASSERT_NE(nullptr, s) << err();
  // The file ends before the algorithm row, so the field keeps its default of 8.
  EXPECT_EQ(8, s->experiment.Algorithm);
  EXPECT_EQ(3.0, s->experiment.StopTime);

  std::vector<double> method(27, 0);
  method[0] = 5;
  method[25] = 2;
  int settings[13] = {0};
  writeFile(p, "1.4",
            {mat("method", 27, 1, doubleMatrix, method.data()), mat("settings", 13, 1, integerMatrix, settings)});
  SimulationInput* g = keep(aquillrunRead(p.c_str(), nullptr));
  ASSERT_NE(nullptr, g) << err();
  // The settings in the file are all 0, yet lshare comes back as 1 while lx stays 0, so the reader
  // does not take this matrix over unchanged.
  EXPECT_EQ(1, g->settings.lshare);
  EXPECT_EQ(0, g->settings.lx);

  // A version above the known ones is refused, and so is the file written after it, which has no
  // class matrix at all.
  writeFile(p, "1.5", {mat("experiment", 7, 1, doubleMatrix, e7)});
  EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), nullptr));
  EXPECT_NE(std::string::npos, err().find("1.5")) << err();
  ASSERT_EQ(0, amatWrite(p.c_str(), 1, mat("experiment", 7, 1, doubleMatrix, e7)));
  EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), nullptr));
}

TEST_F(Aquillrun, TableChecks) {
  const std::string p = path("t.mat");
  char n0[] = "a", n1[] = "b", n2[] = "c", n3[] = "d", n4[] = "e";
  char* names[] = {n0, n1, n2, n3, n4};
  struct Case {
    std::vector<double> categories;
    const char* text;
  } cases[] = {
      {{1, 7, 1, 1, 1}, "has wrong variable type (= 7) in row 2.\n"},
      {{2, 2, 2, 3, 3}, "number of states (=3) is not equal to number of state derivatives (=2).\n"},
  };
  for (const Case& c : cases) {
    std::vector<double> v(30, 0);
    // The category is the fifth of six columns. With five rows stored column by column it starts
    // at 4 * 5 = 20.
    for (int i = 0; i < 5; ++i) v[20 + i] = c.categories[i];
    writeFile(p, "1.4",
              {mat("initialName", 5, 0, charMatrix, names), mat("initialValue", 5, 6, doubleMatrix, v.data())});
    // The first table has 7 in its second row, and the message counts rows from 1. In the second
    // each category is valid by itself, but three states face two derivatives.
    EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), nullptr));
    EXPECT_NE(std::string::npos, err().find(c.text)) << err();
  }
}

TEST_F(Aquillrun, UpdateMatchesNamesAndCommitsOnlyOnSuccess) {
  qtest::captureChannel();
  // Emptied first, so that the counts below cover only the messages of this test.
  qtest::clearSink();
  SimulationInput* model = keep(makeInput({{"a", "", 1, 0, 0, 0, 3, 0, 1, 0},
                                           {"b", "", 2, 0, 0, 0, 0, 0, 2, 0},
                                           {"der(b)", "", 0, 0, 0, 0, 0, 1, 3, 0},
                                           {"c", "", 4, 0, 0, 0, 0, 0, 4, 2}}));
  const std::string p = path("u.mat");
  char n0[] = "b", n1[] = "b", n2[] = "zz", n3[] = "a";
  char* names[] = {n0, n1, n2, n3};
  // Four rows stored by columns: column 1, value, minimum, maximum, category and base type. The
  // row for "a" is therefore 0.5, 10, -3, 3, 1, 0, although "a" comes last in the file and first
  // in the model.
  std::vector<double> v = {-1, -1, -1, 0.5, 20, 30, 40, 10, 0, 0, 0, -3, 0, 0, 0, 3, 2, 2, 1, 1, 0, 0, 0, 0};
  writeFile(p, "1.4", {mat("initialName", 4, 0, charMatrix, names), mat("initialValue", 4, 6, doubleMatrix, v.data())});
  // With a record given, the reader updates it in place and returns the same pointer.
  ASSERT_EQ(model, aquillrunRead(p.c_str(), model)) << err();
  EXPECT_EQ(20.0, model->initialValue[1].value);  // the first "b" only
  EXPECT_EQ(10.0, model->initialValue[0].value);
  EXPECT_EQ(aquillrunDesired, model->initialValue[0].kind);
  EXPECT_EQ(-3.0, model->initialValue[0].minimum);
  EXPECT_EQ(3.0, model->initialValue[0].nominal);  // kept
  EXPECT_EQ(1, model->initialValue[0].category);
  // "c" is not in the file and keeps its value.
  EXPECT_EQ(4.0, model->initialValue[3].value);
  // The second "b" and the unknown "zz" are reported once each and do not make the read fail.
  EXPECT_EQ(1, qtest::sinkCount("initial variable \"b\" in file"));
  EXPECT_EQ(1, qtest::sinkCount("initial variable \"zz\" in file"));

  // A failed read leaves the record as it was.
  std::vector<double> method(27, 9);
  double e7[] = {5, 6, 0, 1, 1e-3, 0, 1};
  // The method matrix is valid and stands before the experiment, which has a row too many for
  // version 1.2. Its values of 9 would show up in the model if the reader stored each matrix as
  // soon as it was read.
  writeFile(p, "1.2", {mat("method", 27, 1, doubleMatrix, method.data()), mat("experiment", 7, 1, doubleMatrix, e7)});
  // This copy is shallow: memcmp shows that counts and pointers are unchanged, and the value check
  // after it looks at the array behind the pointer.
  const SimulationInput before = *model;
  EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), model));
  EXPECT_EQ(0, memcmp(&before, model, sizeof before));
  EXPECT_EQ(10.0, model->initialValue[0].value);

  model->nx = -1;
  EXPECT_EQ(nullptr, aquillrunRead(p.c_str(), model));
  EXPECT_NE(std::string::npos, err().find("\"nx\" (must be >= 0).\n"));
  // The count is put back so that TearDown releases the record in the state in which it was built.
  model->nx = 1;
}

// A text file that holds every value its matrices declare is read, with or
// without a line end after its last value or row, and matrices missing at
// the end take their defaults; a cut inside the last value or row cannot
// be told from a shorter one.  A matrix short of values or rows is refused,
// at the end of the file and before the next matrix.  Names without their
// values update nothing.
TEST_F(Aquillrun, FileEndsAndNamesWithoutValues) {
  // The base type 12 is the last number of the table and has two digits on purpose: cut after its
  // first digit it is still a valid number, 1.
  SimulationInput* in = keep(makeInput({{"p", "a parameter", 1.5, 0, 0, 0, 0, aquillrunFixed, 1, 0},
                                        {"q", "the last one", 2.5, 0, 0, 0, 0, aquillrunFixed, 1, 12}}));
  const std::string full = path("full.txt"), cut = path("cut.txt");
  ASSERT_EQ(0, aquillrunWrite(full.c_str(), 0, "cut", *in));
  std::ifstream file(full, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t descriptions = text.find("char initialDescription(");
  ASSERT_NE(descriptions, std::string::npos);
  // Searching backwards from the descriptions finds the comment behind the last value of q. The
  // two characters before it must be the 12, otherwise the cuts below would fall in the wrong
  // place.
  const size_t comment = text.rfind("   # q", descriptions);  // after the last value, 12
  ASSERT_EQ("12", text.substr(comment - 2, 2));
  // rowQ is the start of the row of q and nextRow the start of the line after it. Leaving out what
  // is between them removes exactly one row of values.
  const size_t rowQ = text.rfind('\n', comment) + 1, nextRow = text.find('\n', comment) + 1;
  const size_t lastRow = text.rfind("the last one");
  ASSERT_EQ("the last one\n\n", text.substr(lastRow));
  // When values run out at the end of the file, the error is reported as a failed matrix header,
  // not as a missing element. If another matrix follows, the error names the element, here (2,1),
  // the first one of q.
  const std::string header = "Error reading matrix header from file \"" + cut + "\":\nEnd-of-File reached\n";
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // empty: read
    int baseType;       // of q, and its description when read
    const char* description;
  } const cases[] = {
      {"complete", text, "", 12, "the last one"},
      {"no line end after the last row", text.substr(0, lastRow + 12), "", 12, "the last one"},
      {"the last row cut", text.substr(0, lastRow + 3), "", 12, "the"},
      {"no line end after the last value", text.substr(0, comment), "", 12, ""},
      {"a blank after the last value", text.substr(0, comment) + " ", "", 12, ""},
      {"the last value cut in its digits", text.substr(0, comment - 1), "", 1, ""},
      {"values short at the end, cut at a line end", text.substr(0, rowQ), header, 0, nullptr},
      {"values short at the end, cut inside a row", text.substr(0, rowQ + 10), header, 0, nullptr},
      {"values short before the next matrix", text.substr(0, rowQ) + text.substr(nextRow),
       "Error when reading element (2,1) of matrix \"initialValue(2,6)\" from file \"" + cut +
           "\":\nNo number found.\n",
       0, nullptr},
      {"rows short at the end", text.substr(0, lastRow),
       "Error reading data of text matrix \"initialDescription(2,12)\" from file \"" + cut +
           "\":\nEnd-Of-File reached.\n",
       0, nullptr},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to each failure message inside the loop.
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read.
    std::ofstream(cut, std::ios::binary) << c.file;
    SimulationInput* read = keep(aquillrunRead(cut.c_str(), nullptr));
    if (!c.error.empty()) {
      EXPECT_EQ(read, nullptr);
      EXPECT_EQ(err(), c.error);
      // A refused file gives no record, so the checks below must be skipped.
      continue;
    }
    ASSERT_NE(read, nullptr) << err();
    ASSERT_EQ(read->ni, 2);
    EXPECT_EQ(read->initialValue[1].value, 2.5);
    EXPECT_EQ(read->initialValue[1].baseType, c.baseType);
    // Descriptions can be absent as a whole when the cut lies before them; this counts as an empty
    // text.
    EXPECT_STREQ(read->initialDescription && read->initialDescription[1] ? read->initialDescription[1] : "",
                 c.description);
  }

  SimulationInput* model = keep(makeInput({{"a", "", 1, 0, 0, 0, 0, 0, 1, 0}}));
  const std::string p = path("names.mat");
  char n0[] = "a";
  char* names[] = {n0};
  writeFile(p, "1.4", {mat("initialName", 1, 0, charMatrix, names)});
  // The update succeeds, but a file with names alone has nothing to assign, and the value stays 1.
  ASSERT_EQ(model, aquillrunRead(p.c_str(), model)) << err();
  EXPECT_EQ(1.0, model->initialValue[0].value);
}

TEST_F(Aquillrun, OldLayoutAndScales) {
  SimulationInput* in = keep(makeInput({{"p1", "", 1, 0, 0, 0, 0, 0, 1, 0},
                                        {"x1", "", 2, 0, 0, 0, 0, 0, 2, 0},
                                        {"der(x1)", "", 0, 0, 0, 0, 0, 1, 3, 0}}));
  in->ndp = 1;
  const std::string p = path("old.txt");
  // The old layout has 12 rows of settings instead of 13 and another explanatory text, and the
  // normal reader has to accept it.
  ASSERT_EQ(0, aquillrunWriteOld(p.c_str(), 0, "old", nullptr, *in));
  const std::string text = slurp(p);
  EXPECT_NE(std::string::npos, text.find("int settings(12,1)"));
  EXPECT_NE(std::string::npos, text.find("# lperf    0/1 do not/store protected signals"));
  EXPECT_EQ(std::string::npos, text.find(">=14| others"));
  SimulationInput* back = keep(aquillrunRead(p.c_str(), nullptr));
  ASSERT_NE(nullptr, back) << err();
  ASSERT_EQ(3, back->ni);
  EXPECT_STREQ("x1", back->initialName[1]);
  EXPECT_EQ(2.0, back->initialValue[1].value);
  EXPECT_EQ(3, back->initialValue[2].category);
  EXPECT_EQ(aquillrunFree, back->initialValue[2].kind);

  // The scale of a state is the size of its nominal value, or 1 if that is 0: x gives 1, y with -2
  // gives 2 and z gives 3. The parameter p is skipped and takes no place, so the result has nx = 3
  // entries.
  SimulationInput* s = keep(makeInput({{"x", "", 0, 0, 0, 0, 0, 0, 2, 0},
                                       {"p", "", 0, 0, 0, 0, 7, 0, 1, 0},
                                       {"y", "", 0, 0, 0, 0, -2, 0, 2, 0},
                                       {"z", "", 0, 0, 0, 0, 3, 0, 2, 0}}));
  double xs[3] = {0, 0, 0};
  aquillrunXscale(s, xs);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), std::vector<double>(xs, xs + 3));
  // A nominal value that is not a number must not spread into the scale either.
  EXPECT_EQ(1.0, aquillrunGetScale(0, 0, NAN));
}

TEST_F(Aquillrun, LinearSystemFile) {
  char a[] = "x1", b[] = "x2", c[] = "u", d[] = "y";
  ALin lin;
  aLinInit(&lin);
  // Deleting a freshly initialised record has to work and leaves it ready to be filled again.
  aLinDelete(&lin);
  EXPECT_EQ(nullptr, lin.ABCD);
  lin.nx = 2;
  lin.nu = 1;
  lin.ny = 1;
  // Four names: two states, one input and one output, in this order. The strings are local arrays
  // and only the pointer array is on the heap, so this setup relies on aLinDelete leaving the
  // strings alone.
  lin.xuyName = (char**)malloc(4 * sizeof(char*));
  char* ns[] = {a, b, c, d};
  memcpy(lin.xuyName, ns, sizeof ns);
  // The matrix [A B;C D] has nx + ny = 3 rows and nx + nu = 3 columns, which makes 9 elements.
  lin.ABCD = (double*)malloc(9 * sizeof(double));
  for (int i = 0; i < 9; ++i) lin.ABCD[i] = i;
  const std::string p = path("dslin.txt");
  ASSERT_EQ(0, aLinWrite(p.c_str(), 0, "lin", lin));
  AmatGetFile f;
  ASSERT_EQ(0, amatGetOpen(p.c_str(), "AlinearSystem", "1.0", &f));
  AmatMatrix nx = request("nx"), names = request("xuyName"), abcd = request("ABCD");
  ASSERT_EQ(0, amatGetMatrix(&f, &nx));
  ASSERT_EQ(0, amatGetMatrix(&f, &names));
  ASSERT_EQ(0, amatGetMatrix(&f, &abcd));
  amatGetClose(&f);
  EXPECT_EQ(2, ((int*)nx.data)[0]);
  EXPECT_EQ((std::vector<std::string>{"x1", "x2", "u", "y"}), rowsOf(names));
  EXPECT_EQ(3, abcd.nrow);
  EXPECT_EQ(3, abcd.ncol);
  // Each element was set to its own index, so a value in the wrong place would show as a different
  // number.
  EXPECT_EQ(5.0, ((double*)abcd.data)[5]);
  EXPECT_NE(std::string::npos, slurp(p).find("\n#  Linear system matrix [A B;C D]\ndouble ABCD(3,3)"));
  amatDel(&nx);
  amatDel(&names);
  amatDel(&abcd);
  aLinDelete(&lin);
}

}  // namespace
