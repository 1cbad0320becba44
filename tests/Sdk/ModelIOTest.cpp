// Model files: the writer's text, reading it back, and the reader's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFileTestSupport.h"

namespace {

using namespace modelfile_test;

// Pins the text form of a model from both sides: what the writer produces, and what the reader
// accepts or refuses with which code. Helpers build a model, turn it into text through an
// in-memory stream and read text into a fresh model, so most tests compare strings without
// touching the disk. Round trips write a model, read it back and write it again, expecting the
// same text. Tables of short texts cover the reader's rules, and the file tests add compression,
// paths that do not open and damaged data.
struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};
using Model = std::unique_ptr<ApiModel, ModelDeleter>;

Model newModel(const char* name = nullptr) {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, name, nullptr, nullptr), 0);
    return Model(m);
}

// Without code, a failed write is reported as a test failure. With it, the result goes to the
// caller, for tests that expect a refusal. The text is returned in both cases, so a test can see
// what reached the stream.
std::string textOf(const ApiModel* m, int32_t* code = nullptr) {
    TextOStream out;
    int32_t c = writeModelFile(m, out);
    if (code != nullptr) *code = c;
    else EXPECT_EQ(c, 0);
    return out.text;
}

// Reads `text` into a fresh model; the code, and the model.
int32_t readText(const std::string& text, Model& model) {
    // A fresh model per call, because the reader refuses one that already has contents. It also
    // lets a test use the same variable for several reads.
    model = newModel();
    TextIStream in(text);
    return readModelFile(model.get(), in);
}

// Appends to the constraint list directly instead of calling zorv_add_constr, so tests can store a
// sense or a pair of sides without that call's checks.
void addConstr(ApiModel* m, int32_t lref, int32_t lkind, int32_t sense, int32_t rref, int32_t rkind) {
    ApiConstraint c;
    c.lhsRef = lref, c.lhsKind = lkind, c.rhsRef = rref, c.rhsKind = rkind, c.sense = sense;
    m->constraints.push_back(c);
}

// The model of the format's example: min ||x - c||_2 subject to x >= z.
Model demoModel() {
    Model m = newModel("demo");
    const int32_t three[] = {3};
    int32_t x, c, z, e0, e1;
    const double cv[] = {1, 2, 3}, zv[] = {0, 0, 0};
    EXPECT_EQ(zorv_add_var(m.get(), 1, three, "x", 0, &x), 0);
    EXPECT_EQ(zorv_add_dense(m.get(), 1, three, cv, &c), 0);
    EXPECT_EQ(zorv_add_dense(m.get(), 1, three, zv, &z), 0);
    // This becomes E0 and the norm below E1, which is why the expected text minimises E1.
    EXPECT_EQ(zorv_add_expr_sub(m.get(), x, ZORV_KIND_V, c, ZORV_KIND_D, &e0), 0);
    EXPECT_EQ(zorv_add_unary_fun(m.get(), 104, e0, ZORV_KIND_E, &e1), 0);  // NM2
    EXPECT_EQ(zorv_set_objective(m.get(), e1), 0);
    int32_t k = -1;
    EXPECT_EQ(zorv_add_constr(m.get(), x, ZORV_KIND_V, ZORV_GE, z, ZORV_KIND_D, &k), 0);
    return m;
}

// The two constants share one run of data: c starts at value 0 and z at value 3, as the DENSE
// entries (3) 0 and (3) 3 say. The six values are written five to a line, which leaves the last 0
// alone. The text ends without a newline.
const char* const kDemoText =
    "MODEL demo\n"
    "  MIN E1\n"
    "CONSTR\n"
    "  GE V0 D1\n"
    "EXPR\n"
    "  SUB V0 D0\n"
    "  NM2 E0\n"
    "VAR\n"
    "  (3) 0 x\n"
    "DENSE\n"
    "  (3) 0\n"
    "  (3) 3\n"
    "  1 2 3 0 0\n"
    "  0";

int32_t tableRows(const ApiModel* m, ModelTable t) { return m->store->rowCount(t); }

}  // namespace

// ------------------------------------------------------------- round trip --

TEST(ModelIOWrite, ExampleModelByteForByte) {
    Model m = demoModel();
    EXPECT_EQ(textOf(m.get()), kDemoText);
}

TEST(ModelIOFile, ExampleRoundTripsThroughEveryStorageForm) {
    TempDir tmp;
    Model m = demoModel();
    // The upper-case name shows that the ending is matched without regard to case: DEMO.GZ must
    // come out compressed too.
    for (const char* name : {"demo.txt", "demo.gz", "demo.bz2", "DEMO.GZ"}) {
        std::string p = tmp.path(name);
        ASSERT_EQ(zorv_model_write(m.get(), p.c_str()), 0) << name;
        if (std::string(name) == "demo.txt") EXPECT_EQ(readRaw(p), kDemoText);
        else EXPECT_NE(readRaw(p), kDemoText) << "compressed: " << name;

        ApiModel* raw = nullptr;
        // Reads the file through zorv_create this time, which takes the path as its third
        // argument.
        ASSERT_EQ(zorv_create(&raw, nullptr, p.c_str(), nullptr), 0) << name;
        // From here the unique_ptr owns the handle, so a failing assertion below does not leak it.
        Model back(raw);
        EXPECT_STREQ(zorv_get_model_name(back.get()), "demo");
        EXPECT_EQ(back->objective, 1);
        EXPECT_EQ(back->sense, 1);
        ASSERT_EQ(back->constraints.size(), 1u);
        EXPECT_EQ(back->constraints[0].sense, ZORV_GE);
        EXPECT_EQ(back->constraints[0].rhsKind, ZORV_KIND_D);
        EXPECT_EQ(back->constraints[0].rhsRef, 1);
        int32_t opr = -1, ndim = -1, dims[4], nargs = 0, refs[4], kinds[4], feature = 0;
        ASSERT_EQ(zorv_get_expr(back.get(), 1, &opr, &ndim, dims, &nargs, refs, kinds, &feature), 0);
        EXPECT_EQ(opr, 104);
        EXPECT_EQ(nargs, 1);
        EXPECT_EQ(refs[0], 0);
        EXPECT_EQ(kinds[0], ZORV_KIND_E);
        int32_t mopr, mndim, mdims[4], mnargs, mrefs[4], mkinds[4], mfeature;
        // The feature and dimension count are computed when an expression is added. They are
        // compared with those of the source model, which shows that reading derives them the same
        // way.
        ASSERT_EQ(zorv_get_expr(m.get(), 1, &mopr, &mndim, mdims, &mnargs, mrefs, mkinds, &mfeature), 0);
        EXPECT_EQ(feature, mfeature);
        EXPECT_EQ(ndim, mndim);
        double values[3];
        ASSERT_EQ(zorv_get_dense(back.get(), 0, &ndim, dims, values), 0);
        EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{1, 2, 3}));
        int32_t x = -1;
        EXPECT_EQ(zorv_get_var_by_name(back.get(), "x", &x), 0);
        EXPECT_EQ(x, 0);
        // Written again, the same text.
        EXPECT_EQ(textOf(back.get()), kDemoText) << name;
    }
}

TEST(ModelIOWrite, OnlyWhatTheProblemReachesIsWrittenAndRenumbered) {
    Model m = newModel();
    const int32_t two[] = {2};
    int32_t unused, y, p, e;
    ASSERT_EQ(zorv_add_var(m.get(), 1, two, "unused", 0, &unused), 0);
    // Stored as variable 1 but written as V0, since the unused variable before it is left out. Its
    // generated name $v1 is kept and so no longer matches its number.
    ASSERT_EQ(zorv_add_var(m.get(), 1, two, nullptr, 3, &y), 0);
    ASSERT_EQ(zorv_add_param(m.get(), 1, two, "p", 1, &p), 0);
    ASSERT_EQ(zorv_add_expr_add(m.get(), y, ZORV_KIND_V, p, ZORV_KIND_P, &e), 0);
    addConstr(m.get(), e, ZORV_KIND_E, ZORV_LE, y, ZORV_KIND_V);
    // No objective: no MIN/MAX line; the generated name is written as it is.
    EXPECT_EQ(textOf(m.get()),
              "MODEL\nCONSTR\n  LE E0 V0\nEXPR\n  ADD V0 P0\nVAR\n  (2) 3 $v1\nPARAM\n  (2) 1 p");
    Model back;
    // The generated name has to be accepted by the reader as well, or models with unnamed
    // variables could not be read back.
    ASSERT_EQ(readText(textOf(m.get()), back), 0);
    EXPECT_EQ(zorv_get_model_name(back.get()), nullptr);
    EXPECT_EQ(tableRows(back.get(), TABLE_VAR), 1);
    // Without a MIN or MAX line the objective stays at -1, the value of a new model.
    EXPECT_EQ(back->objective, -1);
}

TEST(ModelIOWrite, MaximiseSlicesShapesAndSparse) {
    Model m = newModel("m2");
    const int32_t d10x4[] = {10, 4};
    int32_t x, s, r, sp, e0, e1, e2, e3;
    ASSERT_EQ(zorv_add_var(m.get(), 2, d10x4, "x", 0, &x), 0);
    // Start 2, stop 9 and step 3 pick rows 2, 5 and 8. The second dimension is not sliced and
    // keeps its 4, so the result has 3 * 4 = 12 elements, just what the reshape below needs.
    const int32_t starts[] = {2}, stops[] = {9}, steps[] = {3};
    ASSERT_EQ(zorv_add_expr_slice(m.get(), x, ZORV_KIND_V, 1, starts, stops, steps, &s), 0);  // [3, 4]
    const int32_t d12[] = {12};
    ASSERT_EQ(zorv_add_expr_reshape(m.get(), s, ZORV_KIND_E, 1, d12, &r), 0);
    // Indices count over the flattened 12 elements, in ascending order; the reader refuses
    // unsorted ones.
    const int64_t idx[] = {0, 5, 11};
    const double val[] = {-1.5, 2, 1e20};
    ASSERT_EQ(zorv_add_sparse(m.get(), 1, d12, 3, idx, val, &sp), 0);
    ASSERT_EQ(zorv_add_expr_mul(m.get(), r, ZORV_KIND_E, sp, ZORV_KIND_S, &e0), 0);
    ASSERT_EQ(zorv_add_unary_fun(m.get(), 111, e0, ZORV_KIND_E, &e1), 0);  // SUM
    ASSERT_EQ(zorv_add_expr_neg(m.get(), e1, ZORV_KIND_E, &e2), 0);
    ASSERT_EQ(zorv_add_expr_nop(m.get(), e2, ZORV_KIND_E, &e3), 0);
    // The slice and the reshape are expressions too, so they take numbers 0 and 1 and this one is
    // number 5, written as MAX E5. Setting the fields directly skips the checks of
    // zorv_set_objective.
    m->objective = e3;
    m->sense = -1;
    std::string text = textOf(m.get());
    // Three sparse entries: a line of two pairs and a line of one.
    EXPECT_EQ(text,
              "MODEL m2\n  MAX E5\nEXPR\n  SLC V0 R0\n  RSP E0 A0\n  MUL E1 S0\n  SUM E2\n  NEG E3\n  NOP E4\n"
              "VAR\n  (10, 4) 0 x\nRANGE\n  2 9 3 0\nSHAPE\n  (12)\nSPARSE\n  (12) 3 0\n  0 -1.5 5 2\n  11 1e+20");

    Model back;
    ASSERT_EQ(readText(text, back), 0);
    EXPECT_EQ(back->sense, -1);
    // The written text has to be stable: reading it and writing again may not change numbers,
    // order or number format.
    EXPECT_EQ(textOf(back.get()), text);
    int32_t ndim, dims[4];
    ASSERT_EQ(zorv_get_expr(back.get(), 0, nullptr, &ndim, dims, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ndim, 2);
    // The shape is not part of an EXPR line, so the reader had to work it out again from the
    // variable and the slice.
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 4);
}

TEST(ModelIOWrite, SharedDenseDataIsWrittenOnceAndFiveValuesALine) {
    // Two dense constants over overlapping data rows: one copy of the shared
    // rows, starts pointing into it.
    Model m = newModel();
    ModelStore& st = *m->store;
    // Row i holds i + 0.5, so a value in the text tells which row it came from: 2.5 is row 2, 11.5
    // is row 11.
    for (int i = 0; i < 12; ++i) st.appendData(i + 0.5);
    const int32_t d7[] = {7}, d4[] = {4};
    // Rows 2 to 9 and row 11 are used; 0, 1 and 10 are not. The nine used rows are packed
    // together, which turns the starts 2, 6 and 11 into 0, 4 and 8.
    int32_t a = st.appendDense(st.appendShape(1, d7), 2);   // rows 2..8
    int32_t b = st.appendDense(st.appendShape(1, d4), 6);   // rows 6..9 (overlap)
    int32_t c = st.appendDense(st.appendShape(0, nullptr), 11);  // row 11 (gap before)
    int32_t x = 0;
    ASSERT_EQ(zorv_add_var(m.get(), 1, d7, "x", 0, &x), 0);
    addConstr(m.get(), x, ZORV_KIND_V, ZORV_LE, a, ZORV_KIND_D);
    // Using b and c in a constraint makes them reachable, since unreached constants would not be
    // written.
    addConstr(m.get(), b, ZORV_KIND_D, ZORV_EQ, c, ZORV_KIND_D);
    std::string text = textOf(m.get());
    EXPECT_EQ(text,
              "MODEL\nCONSTR\n  LE V0 D0\n  EQ D1 D2\nVAR\n  (7) 0 x\nDENSE\n  (7) 0\n  (4) 4\n  () 8\n"
              "  2.5 3.5 4.5 5.5 6.5\n  7.5 8.5 9.5 11.5");
    Model back;
    ASSERT_EQ(readText(text, back), 0);
    // 8 rows from the overlapping pair and 1 for the scalar; writing the constants separately
    // would have given 7 + 4 + 1 = 12.
    EXPECT_EQ(tableRows(back.get(), TABLE_DATA), 9);
    double v[7];
    ASSERT_EQ(zorv_get_dense(back.get(), 1, nullptr, nullptr, v), 0);
    // Constant 1 has four elements, so just the first four places of the buffer are filled and
    // compared.
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{6.5, 7.5, 8.5, 9.5}));
    EXPECT_EQ(textOf(back.get()), text);
}

TEST(ModelIOWrite, RefusesWhatTheFormatCannotCarry) {
    {
        Model m = newModel();
        const int32_t d1[] = {1};
        int32_t x;
        ASSERT_EQ(zorv_add_var(m.get(), 1, d1, "x", 0, &x), 0);
        // Sense 7 has no code in a CONSTR line, so the writer has to refuse it.
        addConstr(m.get(), x, ZORV_KIND_V, 7, x, ZORV_KIND_V);  // sense stored without check
        int32_t code = 0;
        textOf(m.get(), &code);
        EXPECT_EQ(code, ZORV_IO_BAD_FIELD);
    }
    {
        Model m = newModel();
        ModelStore& st = *m->store;
        const int32_t d1[] = {1};
        int32_t x;
        ASSERT_EQ(zorv_add_var(m.get(), 1, d1, "x", 0, &x), 0);
        int32_t first = st.appendOperand(x, ZORV_KIND_V);
        // Builds a scalar expression with function id 10000 straight in the store. The format has
        // no name for such a function.
        int32_t e = st.appendExpr(st.appendShape(0, nullptr), 0x18, 10000, 1, first);
        m->objective = e;
        int32_t code = 0;
        std::string text = textOf(m.get(), &code);
        EXPECT_EQ(code, ZORV_IO_BAD_FIELD);
        // The refusal comes before anything is sent to the stream, so no partial text appears.
        EXPECT_EQ(text, "");
    }
    {
        Model m = newModel();
        const int32_t d2[] = {2};
        // NaN has no written form, and the reader refuses "nan" as well. The constraint below
        // makes the constant reachable, so the writer has to look at its values.
        const double v[] = {1, NAN};
        int32_t x, d;
        ASSERT_EQ(zorv_add_var(m.get(), 1, d2, "x", 0, &x), 0);
        ASSERT_EQ(zorv_add_dense(m.get(), 1, d2, v, &d), 0);
        addConstr(m.get(), x, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D);
        int32_t code = 0;
        textOf(m.get(), &code);
        EXPECT_EQ(code, ZORV_IO_BAD_FIELD);
    }
}

TEST(ModelIOFile, OpenAndWriteFailuresGiveIoError) {
    TempDir tmp;
    Model m = demoModel();
    // The directory no-dir does not exist, so the file can be neither created nor opened.
    std::string missing = tmp.path("no-dir/m.txt");
    EXPECT_EQ(zorv_model_write(m.get(), missing.c_str()), ZORV_IO_ERROR);
    EXPECT_EQ(zorv_model_write(m.get(), nullptr), ZORV_IO_ERROR);
    // A null model is a caller's mistake and gives ZORV_INTERNAL_ERROR, unlike a null path, which
    // counts as a file that cannot be opened.
    EXPECT_EQ(zorv_model_write(nullptr, tmp.path("x").c_str()), ZORV_INTERNAL_ERROR);
    Model e = newModel();
    EXPECT_EQ(zorv_model_read(e.get(), missing.c_str()), ZORV_IO_ERROR);
    EXPECT_EQ(zorv_model_read(e.get(), nullptr), ZORV_IO_ERROR);
    EXPECT_EQ(zorv_model_read(nullptr, missing.c_str()), ZORV_INTERNAL_ERROR);
    ApiModel* raw = nullptr;
    EXPECT_EQ(zorv_create(&raw, nullptr, missing.c_str(), nullptr), ZORV_IO_ERROR);
    EXPECT_NE(raw, nullptr);  // the handle is still handed out
    zorv_destroy(raw);
    // The device opens normally and fails when data is written, which tests the error path after a
    // successful open. Systems without it skip the check.
    if (access("/dev/full", W_OK) == 0) {
        // The bytes sit in stdio's buffer until close; the failure shows there.
        EXPECT_EQ(zorv_model_write(m.get(), "/dev/full"), ZORV_IO_ERROR);
    }
}

// ------------------------------------------------------------- reading --

TEST(ModelIORead, FormsTheReaderAccepts) {
    struct Case { const char* text; int32_t code; };
    // Some forms are looser than what the writer produces: keywords and operator codes in any
    // case, spaces inside the parentheses, CR LF line ends. The objective on "nEg V0" passes
    // because its shape (1) has a single element.
    const Case cases[] = {
        {"MODEL", 0},
        {"model demo", 0},
        {"Model demo extra words", 0},
        {"MODEL\r\nVAR\r\n  (2, 3) 0 x\r\n", 0},                  // CR LF line ends
        {"MODEL\nVAR\n  (2, 3) 0 x", 0},
        {"MODEL\nVAR\n  (1) 0 x\n", 0},                          // a final newline ends the last line
        {"MODEL\nVAR\n  ( 2 , 3 ) 0 x", 0},
        {"MODEL\nVAR\n  () 0 x", 0},
        {"MODEL\nVAR\n  (2, ) 0 x", 0},                           // trailing comma before ")"
        {"MODEL\nVARIABLES and more\n  (2) 0 x", 0},               // header text after the keyword
        {"MODEL\nVAR\n  (2) 0 x\nVAR\n  (2) 0 y", 0},              // a section twice
        {"MODEL\n  maximum E0\nEXPR\n  nEg V0\nVAR\n  (1) 0 x", 0},
        {"MODEL\nCONSTR\n  NS V0 V0\n  psd V0 V0\nVAR\n  (2, 2) 0 x", 0},
        {"MODEL\nDENSE\n  (2) 0\n  inf -inf\n", 0},
        {"MODEL\nSPARSE\n  (4) 0 0\n  ", 0},                       // a constant without entries
    };
    for (const Case& c : cases) {
        Model m;
        EXPECT_EQ(readText(c.text, m), c.code) << c.text;
    }
    Model m;
    ASSERT_EQ(readText("model demo", m), 0);
    // The model keyword matches in any case.
    EXPECT_STREQ(zorv_get_model_name(m.get()), "demo");
    ASSERT_EQ(readText("MODEL\n  maximum E0\nEXPR\n  nEg V0\nVAR\n  (1) 0 x", m), 0);
    // "maximum" is taken as MAX, and a maximised objective is stored as sense -1.
    EXPECT_EQ(m->sense, -1);
    EXPECT_EQ(m->objective, 0);
}

TEST(ModelIORead, MalformedFilesGiveTheirCodes) {
    struct Case { const char* text; int32_t code; };
    // Some refusals sit close to accepted forms. "MODELS" fails although "VARIABLES" passes as a
    // VAR header. "(2,3)" fails where "(2, 3)" is read, so the space after the comma counts. A
    // wrong number of operands gives ZORV_BAD_ARG_NUM, while an operand of unknown kind such as X0
    // is a bad field. The "$p" entry is a valid one, placed here to show that a leading dollar
    // sign is allowed.
    const Case cases[] = {
        {"", ZORV_UNEXPECTED_EOF},
        {"MODELS", ZORV_IO_BAD_FIELD},
        {"MODE", ZORV_IO_BAD_FIELD},
        {"\nMODEL", ZORV_IO_BAD_FIELD},
        {"MODEL\n\nVAR", ZORV_IO_BAD_FIELD},                            // empty line
        {"MODEL\nVAR\n  (1) 0 x\n\n", ZORV_IO_BAD_FIELD},
        {"MODEL\nVAR\n  (2,3) 0 x", ZORV_IO_BAD_SHAPE},
        {"MODEL\nVAR\n  2, 3) 0 x", ZORV_IO_BAD_SHAPE},
        {"MODEL\nVAR\n  (2 3) 0 x", ZORV_IO_BAD_SHAPE},
        {"MODEL\nVAR\n  (-2) 0 x", ZORV_IO_BAD_SHAPE},
        {"MODEL\nSHAPE\n  (3)x", ZORV_IO_BAD_SHAPE},
        {"MODEL\nVAR\n  (2) x", ZORV_IO_BAD_FIELD},
        {"MODEL\nVAR\n  (2) 0", ZORV_IO_BAD_FIELD},
        {"MODEL\nVAR\n  (2) 0 x\n  (2) 0 x", ZORV_NAME_DUPLICATED},
        {"MODEL\nPARAM\n  (2) 0 $p", 0},
        {"MODEL\n  MIN V0\nVAR\n  (1) 0 x", ZORV_IO_BAD_FIELD},
        {"MODEL\n  MID E0", ZORV_IO_BAD_FIELD},
        {"MODEL\n  MIN\n", ZORV_IO_BAD_FIELD},
        {"MODEL\n  MIN E0\n  MIN E0", ZORV_IO_BAD_FIELD},               // indented line outside a section
        {"MODEL\nOBJECTIVE", ZORV_IO_BAD_FIELD},
        {"MODEL\nCONSTR\n  XX V0 V0", ZORV_IO_BAD_FIELD},
        {"MODEL\nCONSTR\n  LE V0", ZORV_IO_BAD_FIELD},
        {"MODEL\nEXPR\n  ADD V0\nVAR\n  (1) 0 x", ZORV_BAD_ARG_NUM},
        {"MODEL\nEXPR\n  NEG V0 V0\nVAR\n  (1) 0 x", ZORV_BAD_ARG_NUM},
        {"MODEL\nEXPR\n  HST V0\nVAR\n  (1) 0 x", ZORV_BAD_ARG_NUM},
        {"MODEL\nEXPR\n  HST\nVAR\n  (1) 0 x", ZORV_BAD_ARG_NUM},
        {"MODEL\nEXPR\n  nm2 V0\nVAR\n  (1) 0 x", ZORV_IO_BAD_FIELD},   // function codes keep their case
        {"MODEL\nEXPR\n  ADD V0 X0\nVAR\n  (1) 0 x", ZORV_IO_BAD_FIELD},
        {"MODEL\nEXPR\n  ADD V0 V0,\nVAR\n  (1) 0 x", ZORV_IO_BAD_FIELD},
        {"MODEL\nRANGE\n  1 2 3", ZORV_IO_BAD_FIELD},
        {"MODEL\nDENSE\n  (2) 0\n  1 nan", ZORV_IO_BAD_FIELD},
        {"MODEL\nDENSE\n  (2) 0\n  1 1E5", ZORV_IO_BAD_FIELD},
        {"MODEL\nDENSE\n  (2) 0\n  1 2\n  (1) 0", ZORV_IO_BAD_FIELD},   // entry after data
        {"MODEL\nDENSE\n  (2)\n  1 2", ZORV_IO_BAD_FIELD},
        {"MODEL\nSPARSE\n  (4) 1 0\n  -1 2", ZORV_INVALID_IDX},
        {"MODEL\nSPARSE\n  (4) 1 0\n  1", ZORV_IO_BAD_FIELD},
    };
    for (const Case& c : cases) {
        Model m;
        EXPECT_EQ(readText(c.text, m), c.code) << c.text;
    }
}

TEST(ModelIORead, PowCodeReadsAsTheOperator) {
    Model m;
    // The exponent is a scalar constant: shape (), start 0, value 2. SUM reduces the two elements
    // to one, since an objective must have a single element.
    ASSERT_EQ(readText("MODEL\n  MIN E1\nEXPR\n  POW V0 D0\n  SUM E0\nVAR\n  (2) 0 x\nDENSE\n  () 0\n  2", m), 0);
    int32_t opr = -1;
    ASSERT_EQ(zorv_get_expr(m.get(), 0, &opr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // POW stands among the codes of an EXPR line like a function, but it has to end up as the
    // operator the API uses.
    EXPECT_EQ(opr, ZORV_OP_POW);
    // A function is found by the longest-standing prefix rule: NM2X is NM2.
    ASSERT_EQ(readText("MODEL\n  MIN E0\nEXPR\n  NM2X V0\nVAR\n  (2) 0 x", m), 0);
    ASSERT_EQ(zorv_get_expr(m.get(), 0, &opr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(opr, 104);
}

// The reader checks every reference before the model is handed over.
TEST(ModelIORead, ReferencesTheFileGetsWrongAreRefused) {
    // The reason is printed when a case fails, as many of these texts look alike.
    struct Case { const char* why; const char* text; int32_t code; };
    // Almost all cases give 32, the code for a reference that does not resolve or does not fit.
    // The last two pass that check and fail while the expression is built: adding shapes (2) and
    // (3) gives 18, and a slice with step 0 gives 5. In a RANGE line the fourth number says
    // whether another slice follows for the next dimension, so a final 1 leaves the chain open.
    // The huge shape has 4 * 10^18 elements, which a 32-bit count would cut down to something
    // wrong.
    const Case cases[] = {
        {"objective beyond the expressions", "MODEL\n  MIN E1\nEXPR\n  NM2 V0\nVAR\n  (2) 0 x", 32},
        {"objective with elements", "MODEL\n  MIN E0\nEXPR\n  NEG V0\nVAR\n  (2) 0 x", 32},
        {"objective without expressions", "MODEL\n  MIN E0", 32},
        {"negative objective", "MODEL\n  MIN E-1\nEXPR\n  NM2 V0\nVAR\n  (2) 0 x", 32},
        {"constraint side beyond the constants", "MODEL\nCONSTR\n  LE V0 D3\nVAR\n  (2) 0 x", 32},
        {"constraint sides of other shapes", "MODEL\nCONSTR\n  LE V0 V1\nVAR\n  (2) 0 x\n  (3) 0 y", 32},
        {"constraint side a slice", "MODEL\nCONSTR\n  LE V0 R0\nVAR\n  (2) 0 x\nRANGE\n  0 1 1 0", 32},
        {"constraint side a shape number too big", "MODEL\nCONSTR\n  LE V0 A1\nVAR\n  (2) 0 x\nSHAPE\n  (2)", 32},
        {"expression using itself", "MODEL\nEXPR\n  NEG E0", 32},
        {"expression using a later one", "MODEL\nEXPR\n  NEG E1\n  NEG V0\nVAR\n  (1) 0 x", 32},
        {"operand beyond the variables", "MODEL\nEXPR\n  NEG V1\nVAR\n  (1) 0 x", 32},
        {"operand beyond the parameters", "MODEL\nEXPR\n  NEG P0", 32},
        {"operand beyond the sparse constants", "MODEL\nEXPR\n  NEG S0", 32},
        {"slice number beyond the slices", "MODEL\nEXPR\n  SLC V0 R1\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0", 32},
        {"shape number beyond the shapes", "MODEL\nEXPR\n  RSP V0 A1\nVAR\n  (4) 0 x\nSHAPE\n  (2, 2)", 32},
        {"slice with a non-slice operand", "MODEL\nEXPR\n  SLC V0 V0\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0", 32},
        {"reshape with a non-shape operand", "MODEL\nEXPR\n  RSP V0 D0\nVAR\n  (4) 0 x\nDENSE\n  (4) 0\n  1 2 3 4",
         32},
        {"slice chain left open", "MODEL\nRANGE\n  0 2 1 1", 32},
        {"slice chain open before the next section", "MODEL\nRANGE\n  0 2 1 1\nVAR\n  (1) 0 x", 32},
        {"dense start beyond the data", "MODEL\nDENSE\n  (2) 1\n  1 2", 32},
        {"dense start negative", "MODEL\nDENSE\n  (2) -1\n  1 2", 32},
        {"dense without data", "MODEL\nDENSE\n  (2, 3) 0", 32},
        {"dense of a huge shape", "MODEL\nDENSE\n  (2000000000, 2000000000) 0\n  1", 32},
        {"sparse run beyond the entries", "MODEL\nSPARSE\n  (4) 2 0\n  1 2", 32},
        {"sparse negative count", "MODEL\nSPARSE\n  (4) -1 0\n  1 2", 32},
        {"sparse index beyond numel", "MODEL\nSPARSE\n  (4) 1 0\n  4 2", 32},
        {"sparse entries unsorted", "MODEL\nSPARSE\n  (4) 2 0\n  3 1 1 1", 32},
        {"shape mismatch in an expression", "MODEL\nEXPR\n  ADD V0 V1\nVAR\n  (2) 0 x\n  (3) 0 y", 18},
        {"slice that does not fit", "MODEL\nEXPR\n  SLC V0 R0\nVAR\n  (4) 0 x\nRANGE\n  0 2 0 0", 5},
    };
    for (const Case& c : cases) {
        Model m;
        EXPECT_EQ(readText(c.text, m), c.code) << c.why;
        // A failed read leaves the model as it was: empty.
        for (int t = 0; t < kModelTableCount; ++t) EXPECT_EQ(tableRows(m.get(), static_cast<ModelTable>(t)), 0) << c.why;
        EXPECT_TRUE(m->constraints.empty());
        EXPECT_EQ(m->objective, -1);
        // Unlike a bad name at creation, there is nothing to keep here: the name is unset as well,
        // even if earlier lines were well formed.
        EXPECT_EQ(zorv_get_model_name(m.get()), nullptr);
    }
}

TEST(ModelIORead, SliceAndShapeNumbersCountOverAllSections) {
    // Two RANGE and two SHAPE sections, some before EXPR: the numbers are
    // file numbers over all of them.
    const char* text =
        "MODEL\n  MIN E3\nRANGE\n  0 2 1 0\nSHAPE\n  (4)\nEXPR\n  SLC V0 R1\n  RSP E0 A1\n  SLC V0 R0\n"
        "  SUM E1\nRANGE\n  1 3 1 1\n  0 2 1 0\nSHAPE\n  (2, 2)\nVAR\n  (4, 3) 0 x";
    Model m;
    ASSERT_EQ(readText(text, m), 0);
    int32_t ndim, dims[4];
    // R1 is the chain in the second RANGE section: rows 1 to 2, then columns 0 to 1 of the 4 by 3
    // variable, so 2 by 2. Counting from the start of that section would pick its second line
    // instead and give 2 by 3.
    ASSERT_EQ(zorv_get_expr(m.get(), 0, nullptr, &ndim, dims, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ndim, 2);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 2);
    ASSERT_EQ(zorv_get_expr(m.get(), 1, nullptr, &ndim, dims, nullptr, nullptr, nullptr, nullptr), 0);
    // A1 is (2, 2) from the second SHAPE section. Taking A0, the (4) of the first one, would give
    // one dimension.
    ASSERT_EQ(ndim, 2);
    ASSERT_EQ(zorv_get_expr(m.get(), 2, nullptr, &ndim, dims, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ndim, 2);
    // R0 slices the first dimension alone, so all three columns remain.
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 3);
    // Written again, the slices and shapes come after EXPR, renumbered.
    Model again;
    // The objective uses E3, E1 and E0 but not E2, so E2, R0 and A0 drop out and the text differs
    // from the one read. The test therefore compares two written texts, not the input.
    ASSERT_EQ(readText(textOf(m.get()), again), 0);
    EXPECT_EQ(textOf(again.get()), textOf(m.get()));
}

TEST(ModelIORead, ConstraintSideOfKindShape) {
    Model m;
    // A constraint side may name a shape by its number in the file. Its shape (2) has to match
    // that of V0, like a side of any other kind.
    ASSERT_EQ(readText("MODEL\nCONSTR\n  LE V0 A0\nVAR\n  (2) 0 x\nSHAPE\n  (2)", m), 0);
    ASSERT_EQ(m->constraints.size(), 1u);
    TensorShape s;
    // The stored reference is resolved through the store; its value is not assumed to equal the 0
    // in the file.
    EXPECT_EQ(m->store->operandShape(m->constraints[0].rhsRef, ZORV_KIND_A, s), 0);
    EXPECT_EQ(s, TensorShape(2));
    EXPECT_EQ(textOf(m.get()), "MODEL\nCONSTR\n  LE V0 A0\nVAR\n  (2) 0 x\nSHAPE\n  (2)");
}

TEST(ModelIORead, RefusesAModelThatIsNotEmpty) {
    TempDir tmp;
    std::string p = tmp.path("demo.txt");
    Model demo = demoModel();
    ASSERT_EQ(zorv_model_write(demo.get(), p.c_str()), 0);
    Model m = newModel();
    const int32_t d1[] = {1};
    int32_t x;
    ASSERT_EQ(zorv_add_var(m.get(), 1, d1, "x", 0, &x), 0);
    // The file itself is valid, so the error comes from the model's contents. The variable added
    // before has to survive, as the row count below shows.
    EXPECT_EQ(zorv_model_read(m.get(), p.c_str()), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(tableRows(m.get(), TABLE_VAR), 1);
    // A second read into a model that a first read filled is refused too.
    Model n = newModel();
    ASSERT_EQ(zorv_model_read(n.get(), p.c_str()), 0);
    EXPECT_EQ(zorv_model_read(n.get(), p.c_str()), ZORV_INTERNAL_ERROR);
    // The refused second read must neither append to nor clear what the first one loaded.
    EXPECT_EQ(textOf(n.get()), kDemoText);
}

TEST(ModelIORead, DamagedCompressedFileIsAnIoError) {
    TempDir tmp;
    Model demo = demoModel();
    for (const char* name : {"d.gz", "d.bz2"}) {
        std::string p = tmp.path(name);
        ASSERT_EQ(zorv_model_write(demo.get(), p.c_str()), 0);
        std::string raw = readRaw(p);
        // A gzip file ends in 8 bytes of checksum and length, so cutting 6 damages the trailer
        // while the compressed data before it is intact. The reader has to go to the end of the
        // stream to notice.
        writeRaw(p, raw.substr(0, raw.size() - 6));
        Model m = newModel();
        EXPECT_EQ(zorv_model_read(m.get(), p.c_str()), ZORV_IO_ERROR) << name;
        // The text may have been unpacked in full before the damage shows, yet nothing from it may
        // reach the model.
        EXPECT_EQ(tableRows(m.get(), TABLE_EXPR), 0);
    }
}
