// docs/functions.md, the reference of the built-in functions, is rendered
// here from the function registry (id, code, name, signature, arity) and
// the notes below (value, arguments, where the function may appear), and
// compared with the committed file.  A function added to or changed in the
// registry fails this test until it has a note and the file is rewritten
// (ZORV_UPDATE_DOCS=1).  Each value formula was checked against the kernel
// (see the worked values in AllBuiltinsTest.cpp and the family tests).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tensor/FunctionRegistry.h"
#include "tests/support/GeneratedDoc.h"

namespace {

// The hand-written columns of one table row. The texts go into the Markdown table verbatim, so a
// vertical bar must be written as \\| in the literal, or it would end the cell, and a text must
// not contain a line break.
struct Note {
    // Joins the note to the registry entry with the same id; code, name and signature are taken
    // from there and are not repeated here.
    int32_t id;
    const char* value;      // the function's value, as the kernel computes it
    const char* arguments;  // shapes and constraints of the arguments, the result
    const char* where;      // where the solver takes it
};

// Where a function may appear, in the words of the table's last column.
#define OBJ "objective"
// These are macros and not constants because the compiler joins adjacent string literals:
// STACK_REFUSED is pasted into the middle of several texts below, which a const char* variable
// would not allow. They are undefined again right after the table.
#define OBJ_CON "objective, constraint"
#define INSIDE "anywhere (linear)"
// A function of one value per matrix over a tensor of three or more axes.
#define STACK_REFUSED \
    "a stack of matrices evaluates to one value per matrix, which the solver refuses: take each matrix as a slice"

// The order of the entries has no effect on the page, since rows follow the registry and notes are
// looked up by id. An entry needs all four fields: one left out would be a null pointer, which
// renderFunctionDoc would stream without a check. A change to a text here changes the rendered
// page, so the committed file has to be rewritten along with it.
const Note kNotes[] = {
    {101, "\\|x\\| element-wise", "any shape; result: same shape", OBJ_CON},
    {102, "eˣ element-wise", "any shape; result: same shape", OBJ},
    {103, "vector: Σ\\|xᵢ\\|; matrix: induced 1-norm, the largest column sum maxⱼ Σᵢ\\|xᵢⱼ\\| (not the element-wise sum)",
     "a vector or a matrix; result: scalar (" STACK_REFUSED ")", OBJ_CON},
    {104, "vector: Euclidean norm √(Σxᵢ²); matrix: spectral norm (largest singular value)",
     "any shape up to a matrix; result: scalar (" STACK_REFUSED ")", OBJ_CON},
    {105, "Frobenius norm √(Σxᵢⱼ²)", "a matrix; result: scalar (" STACK_REFUSED ")", OBJ_CON},
    {106, "x·log(x) element-wise (the negative entropy, convex); x ≤ 0 gives 28 `ALGEBRAIC_ERROR` when evaluated",
     "any shape; result: same shape", OBJ},
    {107, "log(x) element-wise (concave); x ≤ 0 gives 28", "any shape; result: same shape", "objective, maximised"},
    {109, "x² element-wise", "any shape; result: same shape", OBJ_CON},
    {110, "√x element-wise (concave); x < 0 gives 28", "any shape; result: same shape", "objective, maximised"},
    {111, "Σ of all elements", "any shape; result: scalar", INSIDE},
    {112, "vector → the square matrix with it on the diagonal; matrix → its diagonal",
     "a vector, or a matrix (a stack of square matrices evaluates to their diagonals, which the solver refuses: take "
     "each matrix as a slice)", INSIDE},
    {113, "log det(X) of a symmetric positive definite X, −∞ for any other (concave)",
     "a square matrix; result: scalar (" STACK_REFUSED ")",
     "objective, maximised"},
    {114, "Σ of the diagonal", "a matrix (a vector reads as 1 × n); result: scalar", INSIDE},
    {116, "vector: maxᵢ \\|xᵢ\\|; matrix: induced ∞-norm, the largest row sum",
     "a vector or a matrix; result: scalar (" STACK_REFUSED ")", OBJ_CON},
    {117, "vector: Euclidean norm; matrix: Frobenius norm", "a vector or a matrix; result: scalar", OBJ},
    {118, "the largest element (a sparse tensor's implicit zeros count)", "any shape; result: scalar",
     "objective, constraint (max(x) <= b, b a number or an expression of other variables)"},
    {119, "the smallest element (concave)", "any shape; result: scalar",
     "objective, maximised, constraint (min(x) >= b, b a number or an expression of other variables)"},
    {121, "nuclear norm: Σ of the singular values", "a matrix; result: scalar (" STACK_REFUSED ")", OBJ_CON},
    {122, "max(1 − x, 0)² element-wise", "any shape; result: same shape", OBJ},
    {201, "max(x, b) element-wise", "b broadcasts with x; result: the broadcast shape", OBJ},
    {202, "min(x, b) element-wise (concave)", "b broadcasts with x; result: the broadcast shape",
     "objective, maximised"},
    {203, "xᵖ element-wise", "p broadcasts with x; result: the broadcast shape",
     "objective (p of x's shape may differ between elements; p not an even whole number: only where the bounds "
     "give x ≥ 0, see the README's limits); constraint with p = 2"},
    {204, "log(b + eˣ) element-wise: with b = 1 the logistic loss log(1 + eˣ)",
     "b broadcasts with x (b = 1 must be passed); result: the broadcast shape", OBJ},
    {205, "½x² where \\|x\\| ≤ δ, δ\\|x\\| − ½δ² elsewhere (element-wise)",
     "δ broadcasts with x (δ = 1 must be passed); result: the broadcast shape", OBJ},
    {206, "p·log(p / q) element-wise where p > 0 and q > 0, +∞ elsewhere (no −p + q term)",
     "q broadcasts with p; result: the broadcast shape", OBJ},
    {207, "max(\\|x\\| − δ, 0) element-wise", "δ broadcasts with x; result: the broadcast shape", OBJ},
    {208, "½·max(\\|x\\| − δ, 0)² element-wise", "δ broadcasts with x; result: the broadcast shape", OBJ},
    {209, "max(‖x‖₂ − ε, 0), ‖x‖₂ as in norm(x, 2)", "ε: one number; result: scalar", OBJ},
    {210, "2-D convolution, the central part of x's size (k turned by 180° and slid over x)",
     "x and k matrices; result: x's shape", INSIDE},
    {211, "2-D convolution, only where k lies inside x", "x and k matrices; result: (r − kr + 1) × (c − kc + 1)",
     INSIDE},
    {212, "2-D convolution, every overlap", "x and k matrices; result: (r + kr − 1) × (c + kc − 1)", INSIDE},
    {220, "2-D correlation (k slid over x unturned), the central part of x's size", "x and k matrices; result: x's shape",
     INSIDE},
    {221, "2-D correlation, only where k lies inside x", "x and k matrices; result: (r − kr + 1) × (c − kc + 1)",
     INSIDE},
    {222, "2-D correlation, every overlap", "x and k matrices; result: (r + kr − 1) × (c + kc − 1)", INSIDE},
    {223,
     "p = 1, anisotropic: Σ \\|xᵢ,ⱼ₊₁ − xᵢⱼ\\| + Σ \\|xᵢ₊₁,ⱼ − xᵢⱼ\\| over all horizontal and vertical neighbours; "
     "p = 2, isotropic: Σ √((xᵢ,ⱼ₊₁ − xᵢⱼ)² + (xᵢ₊₁,ⱼ − xᵢⱼ)²) over the interior i < r − 1, j < c − 1",
     "x a matrix; p = 1 or 2 (must be passed); result: scalar", OBJ},
    {301, "0 where lb ≤ x ≤ ub, +∞ elsewhere (element-wise): a box written as a penalty",
     "lb and ub broadcast with x; result: the broadcast shape", OBJ},
    {302, "(Σᵢ wᵢ·\\|xᵢ₊₁ − xᵢ\\|ᵖ)^(1/p)", "x a vector; w one weight or one per difference; p a whole number ≥ 0 "
     "(w = 1, p = 1 must be passed); result: scalar", OBJ},
    {303, "a·x where x < 0, b·x where x > 0 (element-wise); a = −1, b = 1 gives \\|x\\|",
     "a and b broadcast with x (both must be passed); result: the broadcast shape", OBJ},
    {901, "the arguments side by side (along axis 1; vectors end to end)",
     "two or more; equal extents but along axis 1", INSIDE},
    {902, "the arguments one under the other (along axis 0; vectors as rows)",
     "two or more; equal extents but along axis 0", INSIDE},
};

#undef OBJ
#undef OBJ_CON
#undef INSIDE
#undef STACK_REFUSED

// Linear search that returns the first entry with the id, or null if there is none. With two notes
// for one id the second would be ignored here; EveryFunctionHasOneNote reports that case. The
// pointer refers to the constant table and stays valid for the whole run.
const Note* noteOf(int32_t id) {
    for (const Note& n : kNotes)
        if (n.id == id) return &n;
    return nullptr;
}

// The call as the registry's signature shows it; an empty signature is the
// one argument x (or, for the variadic class, x1, x2, ...).
std::string callText(int32_t id, const FunctionInfo& info) {
    std::string args = info.signature;
    // Class 9 takes an open number of arguments, so for 901 or 902 an empty signature becomes x1,
    // x2, ..., while for 101 it becomes x. A signature that is not empty is shown unchanged.
    if (args.empty()) args = arityClass(id) == 9 ? "x1, x2, ..." : "x";
    // The parentheses are added here, so a registry signature must hold the argument list alone.
    return std::string(info.name) + "(" + args + ")";
}

std::string arityText(int32_t id) {
    // The class is the number of arguments itself, except that 9 stands for two or more: 212 gives
    // "2" and 901 gives "2 or more".
    const int32_t cls = arityClass(id);
    return cls == 9 ? "2 or more" : std::to_string(cls);
}

// Builds the complete page as one string: a fixed introduction, then one table row for each
// registry entry. The result is compared with the committed file as a whole, so it may depend only
// on the registry and the notes, not on time, locale or environment.
std::string renderFunctionDoc() {
    std::ostringstream out;
    // Everything in this literal is prose that nothing derives from the registry, including the
    // status numbers 6 and 36, the function ids' meaning and the names of the calls. If one of
    // those changes, neither test here notices, and the text has to be corrected by hand. The
    // generated notice also names this test and its path, which must be kept in step when either
    // is renamed. The last two lines are the table's header and its alignment row, with seven
    // columns.
    out << "# Built-in functions\n\n"
           "<!-- Generated by the test FunctionReferenceDoc.MatchesTheRegistry\n"
           "     (tests/tensor/functions/FunctionReferenceDocTest.cpp) from the function\n"
           "     registry (tensor/FunctionRegistry.cpp); rewrite it with ZORV_UPDATE_DOCS=1. -->\n\n"
           "A built-in function enters a model as an expression:\n"
           "`zorv_add_unary_fun`, `zorv_add_binary_fun`, `zorv_add_ternary_fun` or\n"
           "`zorv_add_variadic_fun` with the function's id; `zorv_tensor_unary_fun` and\n"
           "its siblings evaluate it on tensors, `zorv_shape_unary_fun` and its siblings\n"
           "give its result shape, and `zorv_fun_info` lists the registry.  Model files\n"
           "name a function by its code.\n\n"
           "## Conventions\n\n"
           "- **Every argument is passed.**  The hundreds digit of the id is the number\n"
           "  of arguments (9: two or more), and a call passes exactly that many.  A\n"
           "  value shown in a signature, such as `delta=1` or `p=1`, is the usual value\n"
           "  to pass, not an optional argument: `huber` with one argument gives 6\n"
           "  `BAD_ARG_NUM`.  `ord:1` and `mode:'valid'` name the variant the id stands\n"
           "  for; they are not arguments.\n"
           "- Arguments marked `const` are meant to be constants (dense or sparse\n"
           "  constants, or parameters bound at the solve); the first argument may be\n"
           "  any expression.\n"
           "- `logistic(x, b)` is log(b + eˣ): pass b = 1 for the logistic loss.\n"
           "- `huber` uses ½x² in its quadratic part (and δ\\|x\\| − ½δ² outside).\n"
           "- `norm(X, 1)` and `norm(X, inf)` of a matrix are the induced norms (largest\n"
           "  column sum, largest row sum), `norm(X, 2)` the spectral norm; the\n"
           "  element-wise sum of absolute values is `sum(abs(X))`.\n"
           "- `tv2d(X, 1)` is anisotropic over all horizontal and vertical neighbour\n"
           "  differences; `tv2d(X, 2)` is isotropic over the interior points (each\n"
           "  point with a right and a lower neighbour).\n"
           "- `entropy(x)` is x·log(x), the convex negative entropy; minimise it.\n"
           "- Where it may appear: \"objective\" means in the objective being minimised\n"
           "  (convex functions) or, where the table says \"maximised\", in an objective\n"
           "  being maximised (concave functions), alone or in sums with positive\n"
           "  weights, or the same with a negative weight in an objective being\n"
           "  minimised (minimising `-log_det(X)` is maximising `log_det(X)`);\n"
           "  \"constraint\" means also inside a constraint, `f(...) <= c`\n"
           "  (norm balls, sums of absolute values, convex quadratics; for max and min\n"
           "  only the direction shown, which bounds every element).  Any other\n"
           "  function inside a constraint is refused with 36 `OPTIMIZER_ERROR`.\n"
           "  \"anywhere (linear)\" functions are linear maps and may be used wherever an\n"
           "  expression may.\n\n"
           "## Table\n\n"
           "| id | code | call (registry signature) | args | value | arguments and result | may appear in |\n"
           "|---:|---|---|---:|---|---|---|\n";
    // Rows come out in the registry's own iteration order, so that order is part of the compared
    // text.
    for (const auto& [id, info] : functionRegistry()) {
        // A function without a note still gets its row, with "?" in the three note columns, so
        // that the page can be rendered while a note is being written. The missing note itself is
        // reported by EveryFunctionHasOneNote.
        const Note* note = noteOf(id);
        // The seven cells must match the header above in number and order. The code and the call
        // are set in backticks but not escaped, so a vertical bar in a registry name or signature
        // would split the cell even there.
        out << "| " << id << " | `" << info.code << "` | `" << callText(id, info) << "` | " << arityText(id)
            << " | " << (note ? note->value : "?") << " | " << (note ? note->arguments : "?") << " | "
            << (note ? note->where : "?") << " |\n";
    }
    return out.str();
}

// Compares the two sets of ids in both directions, so that neither a note without a function nor a
// function without a note can stay unnoticed. The checks are EXPECTs, so one run lists all the ids
// that differ.
TEST(FunctionReferenceDoc, EveryFunctionHasOneNote) {
    std::set<int32_t> noted;
    for (const Note& n : kNotes) {
        // insert reports false in second when the id is already in the set, which is how a
        // duplicate note is found.
        EXPECT_TRUE(noted.insert(n.id).second) << "two notes for " << n.id;
        EXPECT_NE(findFunction(n.id), nullptr) << "a note for " << n.id << ", which the registry lacks";
    }
    // Runs after the loop above because it needs the complete set of noted ids; count is 1 or 0
    // for a set.
    for (const auto& entry : functionRegistry())
        EXPECT_EQ(noted.count(entry.first), 1u) << "no note for function " << entry.first;
    // The loops compare the registry only with the notes, so a function removed from both would
    // pass them. The fixed number catches that, and it has to be raised or lowered by hand
    // whenever a function is added or removed.
    EXPECT_EQ(functionRegistry().size(), 40u);
}

TEST(FunctionReferenceDoc, MatchesTheRegistry) {
    const std::string rendered = renderFunctionDoc();
    // The file is named relative to the documentation directory, and the fresh rendering is passed
    // along with the name.
    const std::string committed = docs::committedText("functions.md", rendered);
    // Both strings are compared in full, so a difference in spacing or line ends fails as well.
    // The page is long, so the message adds the first place where the two texts part.
    EXPECT_EQ(rendered, committed) << docs::firstDifference(rendered, committed);
}

}  // namespace
