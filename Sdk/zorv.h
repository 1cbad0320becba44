/**
 * zorv: optimisation over tensor expression graphs.
 *
 * The flat C interface.  Every function returns an error code (0 ZORV_OKAY, see
 * zorv_explain_err) unless its comment says otherwise, and delivers results
 * through pointer arguments placed last.  Handles are opaque and released by
 * their destroy function.  Texts and arrays passed in are copied; texts and
 * arrays handed out belong to the library.
 *
 * Shapes cross the interface as (ndim, dims): a count and an array of ndim
 * extents; ndim 0 is a shape without dimensions holding one element.  Tensors
 * are row-major.  An operand is a pair (ref, kind) with kind one of the
 * ZORV_KIND_* values.
 */
#ifndef ZORV_H
#define ZORV_H

#include <stdint.h>

/** ZORV_VERSION_TEXT ("major.minor.patch") and its three numbers: the version
 * of this header and of the library built with it. */
#include "zorv_version.h"

#if defined(ZORV_BUILDING_LIBRARY)
#define ZORV_API __attribute__((visibility("default")))
#else
#define ZORV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- codes -- */

/** Error codes returned by the exports. */
enum {
    ZORV_OKAY = 0, ZORV_INTERNAL_ERROR = 1, ZORV_INVALID_NAME = 2, ZORV_NEGATIVE_SIZE = 3,
    ZORV_RANGE_NOT_FOUND = 4, ZORV_BAD_SLICE = 5, ZORV_BAD_ARG_NUM = 6, ZORV_BAD_ARG_TYPE = 7,
    ZORV_UDF_NOT_FOUND = 8, ZORV_SPARSE_NOT_FOUND = 9, ZORV_DENSE_NOT_FOUND = 10,
    ZORV_PARAM_NOT_FOUND = 11, ZORV_NAME_DUPLICATED = 12, ZORV_VAR_NOT_FOUND = 13,
    ZORV_EXPR_NOT_FOUND = 14, ZORV_FUNC_NOT_FOUND = 15, ZORV_CONSTR_NOT_FOUND = 16,
    ZORV_INVALID_IDX = 17, ZORV_SHAPE_MISMATCHED = 18, ZORV_ATTR_NOT_MET = 19,
    ZORV_MAX_DEGREE_EXCEEDED = 20, ZORV_OPT_NOT_FOUND = 21, ZORV_OPT_VAL_OUT_OF_BOUND = 22,
    ZORV_OPT_READONLY = 23, ZORV_NO_OBJECTIVE = 24, ZORV_NO_SOLUTION = 25, ZORV_INVALID_ATTR = 26,
    ZORV_BAD_MAT_TYPE = 27, ZORV_ALGEBRAIC_ERROR = 28, ZORV_UNBOUNDED_PARAM = 29,
    ZORV_INVALID_OP = 30, ZORV_UNEXPECTED_EOF = 31, ZORV_IO_BAD_FIELD = 32, ZORV_IO_ERROR = 33,
    ZORV_IO_UDF = 34, ZORV_IO_BAD_SHAPE = 35, ZORV_OPTIMIZER_ERROR = 36
};

/** Operand kinds: how the ref of an operand is read. */
enum {
    ZORV_KIND_R = 0, /**< first row of a slice chain */
    ZORV_KIND_A = 1, /**< first row of a stored shape */
    ZORV_KIND_S = 2, /**< sparse constant */
    ZORV_KIND_D = 3, /**< dense constant */
    ZORV_KIND_P = 4, /**< parameter */
    ZORV_KIND_V = 5, /**< variable */
    ZORV_KIND_E = 6  /**< expression */
};

/** Basic operator codes; 100..999 are built-in functions, 10000 and above
 * user-defined functions. */
enum {
    ZORV_OP_NOP = 0, ZORV_OP_NEG = 1, ZORV_OP_TRS = 2, ZORV_OP_SLC = 3, ZORV_OP_RSP = 4,
    ZORV_OP_ADD = 5, ZORV_OP_SUB = 6, ZORV_OP_MUL = 7, ZORV_OP_DIV = 8, ZORV_OP_MML = 9,
    ZORV_OP_POW = 10
};

/** Constraint senses. */
enum { ZORV_LE = 0, ZORV_EQ = 1, ZORV_GE = 2, ZORV_NSD = 3, ZORV_PSD = 4 };

/** The code whose name equals the text exactly (case-sensitive); -1 when
 * none does. */
ZORV_API int32_t zorv_error_code(const char* name);

/** The name of a code in 0..36 ("OKAY" .. "OPTIMIZER_ERROR"); "" for any
 * other value.  The text belongs to the library. */
ZORV_API const char* zorv_explain_err(int32_t code);

/** 1 when the operator code names a user-defined function (above 9999),
 * else 0. */
ZORV_API int32_t zorv_is_udf_opr(int32_t code);

/* ---------------------------------------------------------------- model -- */

/** The opaque model handle. */
typedef struct ApiModel ApiModel;

/** Creates a model and writes its handle to *model (always, even when a later
 * step fails).  name, path (a model file to read) and log_path may be null.
 * Each zorv_optimize of the model writes into the file at log_path, created
 * afresh, every line it prints on the standard streams (a file that cannot
 * be opened is no error; nothing is written).
 * Returns the model file reader's code when reading fails (the handle stays
 * usable, without name and log path; see zorv_model_read, which also refuses
 * a line longer than 1 MiB with 32); 2 ZORV_INVALID_NAME for a name holding a
 * control or white-space character (the model keeps no name); else 0. */
ZORV_API int32_t zorv_create(ApiModel** model, const char* name, const char* path, const char* log_path);

/** A deep copy of the model (entities, constraints, objective, sense, option
 * values, name, log path), without cached solution; null for a null model. */
ZORV_API ApiModel* zorv_copy(ApiModel* model);

/** Frees the model; nothing for null. */
ZORV_API void zorv_destroy(ApiModel* model);

/** The model's name, or null when it has none (borrowed). */
ZORV_API const char* zorv_get_model_name(ApiModel* model);

/** Prints rows start .. start+count-1 (never past the last) of the table
 * named `table` ("shape", "slice", "entry", "sparse", "data", "dense",
 * "param", "var", "operand", "expr") to stderr.  Returns n - start (0 or
 * negative, nothing printed) when start is not below the table's n rows,
 * else the number of tables (10); an unknown name prints nothing and gives
 * 10.  A negative start counts as 0. */
ZORV_API int32_t zorv_print(ApiModel* model, const char* table, int32_t start, int32_t count);

/* ------------------------------------------------------------- entities -- */

/** Adds a variable of shape (ndim, dims); name may be null (then "$v<n>").
 * attr declares a domain by one bit of the attribute mask (the names of
 * zorv_load_tensor_attrs): 1 "nonneg" (x >= 0), 2 "nonpos" (x <= 0), 4
 * "symmetric", 8 "diag" (off-diagonal elements zero), 16 "PSD", 32 "NSD"
 * (a square matrix in the cone); the solver adds the domain as constraints.
 * 0, a mask of several bits or any other bit declares nothing (the mask is
 * stored and written to model files as it is).
 * 3 ZORV_NEGATIVE_SIZE for a negative ndim or extent, 1 for more elements than
 * int64 holds, 2 ZORV_INVALID_NAME (empty, control or white-space character, or
 * a leading "$"), 12 ZORV_NAME_DUPLICATED.  The new index goes to *index. */
ZORV_API int32_t zorv_add_var(ApiModel* model, int32_t ndim, const int32_t* dims, const char* name,
                              int32_t attr, int32_t* index);

/** Adds a parameter (name required).  3 and 1 for a bad shape as above, 2 for
 * a null or empty name or a control or white-space character, 12 for a
 * duplicate. */
ZORV_API int32_t zorv_add_param(ApiModel* model, int32_t ndim, const int32_t* dims, const char* name,
                                int32_t attr, int32_t* index);

/** Adds a dense constant of numel values (row-major), pooled with equal
 * stored values.  3 for a negative ndim or extent, 1 for a count beyond
 * int64. */
ZORV_API int32_t zorv_add_dense(ApiModel* model, int32_t ndim, const int32_t* dims, const double* values,
                                int32_t* index);

/** Sparse data, wherever it enters (zorv_add_sparse, zorv_create_sparse,
 * zorv_add_sparse_binding at zorv_optimize, the model file reader), gives
 * each element at most one entry: an index given twice is refused, never
 * merged (17 ZORV_INVALID_IDX; the reader answers 32 ZORV_IO_BAD_FIELD, as for any
 * bad entry).  The entries may come in any order.
 *
 * Adds a sparse constant of nnz entries (row-major linear indices, values).
 * 3 for nnz < 0 or a bad shape, 1 for a count beyond int64, 17 ZORV_INVALID_IDX
 * for an index < 0 or >= numel or one given twice, 1 for no entries when
 * nothing can be shared.  A refusal stores nothing. */
ZORV_API int32_t zorv_add_sparse(ApiModel* model, int32_t ndim, const int32_t* dims, int64_t nnz,
                                 const int64_t* indices, const double* values, int32_t* index);

/** Reads variable `index`: 13 ZORV_VAR_NOT_FOUND, 1 for a missing shape.  Any
 * output may be null; dims must hold ndim ints; the name is borrowed. */
ZORV_API int32_t zorv_get_var(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, const char** name,
                              int32_t* attr);

/** Reads parameter `index`: 11 ZORV_PARAM_NOT_FOUND, 1 for a missing shape. */
ZORV_API int32_t zorv_get_param(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims,
                                const char** name, int32_t* attr);

/** Reads dense constant `index` (values: numel doubles): 10 ZORV_DENSE_NOT_FOUND,
 * 1 for missing rows. */
ZORV_API int32_t zorv_get_dense(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, double* values);

/** As zorv_get_dense, handing out the address of the stored values; valid
 * only until the model stores its next dense constant. */
ZORV_API int32_t zorv_get_dense_ref(ApiModel* model, int32_t index, const double** values);

/** Reads sparse constant `index` (entries sorted by index, then value):
 * 9 ZORV_SPARSE_NOT_FOUND, 1 for missing rows. */
ZORV_API int32_t zorv_get_sparse(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, int64_t* nnz,
                                 int64_t* indices, double* values);

/** Reads the shape stored at a shape row (operand kind A); 1 when absent. */
ZORV_API int32_t zorv_get_shape(ApiModel* model, int32_t row, int32_t* ndim, int32_t* dims);

/** Reads the slice chain from a slice row (operand kind R): *count rows of
 * (start, stop, step); any array may be null.  4 ZORV_RANGE_NOT_FOUND. */
ZORV_API int32_t zorv_get_slice(ApiModel* model, int32_t row, int32_t* count, int32_t* starts, int32_t* stops,
                                int32_t* steps);

/** The variable of that name, or -1 (still 0). */
ZORV_API int32_t zorv_get_var_by_name(ApiModel* model, const char* name, int32_t* index);

/** The parameter of that name; 11 ZORV_PARAM_NOT_FOUND with -1 when none. */
ZORV_API int32_t zorv_get_param_by_name(ApiModel* model, const char* name, int32_t* index);

/** Binds dense constant `dense` as the start value of a variable (dense < 0
 * clears it).  13, 10, 18 ZORV_SHAPE_MISMATCHED for unequal shapes.  The
 * start is stored with the model and written to model files, but the solver
 * does not read it: every solve starts from the solver's own point. */
ZORV_API int32_t zorv_set_variable_start(ApiModel* model, int32_t var, int32_t dense);

/** The dense index of a variable's start value, -1 for none.  13. */
ZORV_API int32_t zorv_get_variable_start(ApiModel* model, int32_t var, int32_t* dense);

/* ---------------------------------------------------------- expressions -- */

/** Every expression export checks its operands before storing anything:
 * kind 0..6 (else 7 ZORV_BAD_ARG_TYPE), ref inside its table (the kind's
 * not-found code: 4, 1, 9, 10, 11, 13, 14; an E ref must name an earlier
 * expression), shapes that fit (18 ZORV_SHAPE_MISMATCHED, 5 ZORV_BAD_SLICE for a
 * slice that does not apply).  Built-in functions: 15 ZORV_FUNC_NOT_FOUND for an
 * unregistered id, 6 ZORV_BAD_ARG_NUM for an operand count outside the arity
 * class; user functions: 8 ZORV_UDF_NOT_FOUND.  6 for no operand at all, 30
 * INVALID_OP for an operator code 11..99 or negative.  The new expression
 * index goes to *index. */

ZORV_API int32_t zorv_add_expr_nop(ApiModel* model, int32_t ref, int32_t kind, int32_t* index);
ZORV_API int32_t zorv_add_expr_neg(ApiModel* model, int32_t ref, int32_t kind, int32_t* index);
/** Transpose: the dimensions reversed. */
ZORV_API int32_t zorv_add_expr_trans(ApiModel* model, int32_t ref, int32_t kind, int32_t* index);
/** Element-wise with NumPy broadcasting. */
ZORV_API int32_t zorv_add_expr_add(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2,
                                   int32_t* index);
ZORV_API int32_t zorv_add_expr_sub(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2,
                                   int32_t* index);
ZORV_API int32_t zorv_add_expr_mul(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2,
                                   int32_t* index);
ZORV_API int32_t zorv_add_expr_div(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2,
                                   int32_t* index);
/** Matrix product (NumPy matmul shapes). */
ZORV_API int32_t zorv_add_expr_matmul(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2,
                                      int32_t kind2, int32_t* index);
/** Element-wise power; the broadcast shape of both operands. */
ZORV_API int32_t zorv_add_expr_pow(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2,
                                   int32_t* index);
/** Reshape to (ndim, dims): 18 when the element counts differ, 3 for a
 * negative ndim or extent.  The target shape rows stay stored. */
ZORV_API int32_t zorv_add_expr_reshape(ApiModel* model, int32_t ref, int32_t kind, int32_t ndim,
                                       const int32_t* dims, int32_t* index);
/** Slice of the first count axes; a negative stop drops the axis.  5
 * BAD_SLICE (also for count 0: a slice names at least one axis); 3 for a
 * negative count.  The slice rows stay stored. */
ZORV_API int32_t zorv_add_expr_slice(ApiModel* model, int32_t ref, int32_t kind, int32_t count,
                                     const int32_t* starts, const int32_t* stops, const int32_t* steps,
                                     int32_t* index);
/** A built-in function of one, two, three or any number of operands (two or
 * more for the variadic class).  The hundreds digit of the id is the
 * operand count, and every operand of the function's signature is passed:
 * a value shown there ("delta=1") is the usual value, not a default, so
 * huber (205) with one operand gives 6 ZORV_BAD_ARG_NUM.  The 40 built-ins
 * with their codes, values, arguments and where each may appear (objective,
 * constraint) are listed in docs/functions.md; the ones a user trips over:
 *   103 norm(x, 1): of a matrix, the largest column sum (induced norm);
 *       the element-wise sum of absolute values is sum(abs(x))
 *   204 logistic(x, b) = log(b + exp(x)); pass b = 1 for the logistic loss
 *   205 huber(x, delta) = x^2 / 2 for |x| <= delta, else delta |x| - delta^2 / 2
 *   223 tv2d(x, p): p = 1 anisotropic over all neighbour differences,
 *       p = 2 isotropic over the interior points */
ZORV_API int32_t zorv_add_unary_fun(ApiModel* model, int32_t id, int32_t ref, int32_t kind, int32_t* index);
ZORV_API int32_t zorv_add_binary_fun(ApiModel* model, int32_t id, int32_t ref1, int32_t kind1, int32_t ref2,
                                     int32_t kind2, int32_t* index);
ZORV_API int32_t zorv_add_ternary_fun(ApiModel* model, int32_t id, int32_t ref1, int32_t kind1, int32_t ref2,
                                      int32_t kind2, int32_t ref3, int32_t kind3, int32_t* index);
ZORV_API int32_t zorv_add_variadic_fun(ApiModel* model, int32_t id, int32_t n, const int32_t* refs,
                                       const int32_t* kinds, int32_t* index);
/** A user-defined function (id from zorv_custom_udf) over n operands, with a
 * context pointer kept (not owned) for its value callback.  Its result has
 * no dimensions. */
ZORV_API int32_t zorv_add_expr_udf(ApiModel* model, int32_t id, int32_t n, const int32_t* refs,
                                   const int32_t* kinds, void* context, int32_t* index);

/** Reads expression `index`: 14 ZORV_EXPR_NOT_FOUND, 1 for missing rows.  refs and
 * kinds receive nargs entries; any output may be null. */
ZORV_API int32_t zorv_get_expr(ApiModel* model, int32_t index, int32_t* opr, int32_t* ndim, int32_t* dims,
                               int32_t* nargs, int32_t* refs, int32_t* kinds, int32_t* feature);

/** The context stored with a user-function expression (null for any other).
 * 14. */
ZORV_API int32_t zorv_get_expr_udfctx(ApiModel* model, int32_t index, void** context);

/* ------------------------------------------- constraints and objective -- */

/** Adds the constraint lhs `sense` rhs (sense one of ZORV_LE .. ZORV_PSD) and
 * writes its position in the constraint list to *index.  The sides are
 * operands; a side without dimensions fits any other, otherwise both need
 * the same extents (18 ZORV_SHAPE_MISMATCHED).  The left side's shape codes come
 * first: 7 ZORV_BAD_ARG_TYPE for kind R, the kind's not-found code, 1 for a
 * missing shape; 30 ZORV_INVALID_OP for a sense outside 0..4.  Clears the cached
 * solution. */
ZORV_API int32_t zorv_add_constr(ApiModel* model, int32_t lhs_ref, int32_t lhs_kind, int32_t sense,
                                 int32_t rhs_ref, int32_t rhs_kind, int32_t* index);

/** Reads constraint `index`; every output is required.  16
 * CONSTR_NOT_FOUND. */
ZORV_API int32_t zorv_get_constr(ApiModel* model, int32_t index, int32_t* lhs_ref, int32_t* lhs_kind,
                                 int32_t* sense, int32_t* rhs_ref, int32_t* rhs_kind);

/** Removes the listed constraints (a repeated index counts once); the others
 * keep their order.  3 ZORV_NEGATIVE_SIZE for count < 0; 16 when an index is
 * outside the list (nothing removed); count 0 changes nothing.  Otherwise
 * clears the cached solution. */
ZORV_API int32_t zorv_remove_constr_list(ApiModel* model, const int32_t* indices, int32_t count);

/** Removes count constraints from first on.  16 when first < 0, count < 0 or
 * first + count exceeds the list.  Clears the cached solution. */
ZORV_API int32_t zorv_remove_constr_range(ApiModel* model, int32_t first, int32_t count);

/** Sets the objective to an expression with one element (every extent 1, or
 * no dimensions; else 18); a negative index removes it.  14
 * EXPR_NOT_FOUND, 1 for a missing shape.  Clears the cached solution. */
ZORV_API int32_t zorv_set_objective(ApiModel* model, int32_t expr);

/** The objective's expression index; 24 ZORV_NO_OBJECTIVE when none is set. */
ZORV_API int32_t zorv_get_objective(ApiModel* model, int32_t* expr);

/** Minimise for a non-zero argument, else maximise; returns the new sense
 * (+1 or -1; 0 for a null model).  A change of sense clears the cached
 * solution. */
ZORV_API int32_t zorv_set_minsense(ApiModel* model, int32_t minimise);

/** 1 when the model minimises, else 0. */
ZORV_API int32_t zorv_is_minsense(ApiModel* model);

/** The sense: +1 minimise, -1 maximise (0 for a null model). */
ZORV_API int32_t zorv_model_sense(ApiModel* model);

/** For an operand kind (0..6): *total the number of rows of its table,
 * *count and indices (which must hold *total entries) the entities of that
 * kind the objective and the constraints reach, in increasing order.  Any
 * output may be null. */
ZORV_API void zorv_list_entities(ApiModel* model, int32_t kind, int32_t* total, int32_t* count,
                                 int32_t* indices);

/** Int solve attribute by name (case ignored): "numiters", "status" (25
 * NO_SOLUTION without a cached solution), "numconstrs", "numvars".  26
 * INVALID_ATTR for any other name.
 *
 * "status" tells how the last solve ended:
 *   0 SOLVE_UN_KNOWN         no verdict (a finished solve does not report it)
 *   1 SOLVE_OPT_SUCCESS      solved within the tolerances
 *   2 SOLVE_INFEASIBLE       the constraints admit no point
 *   3 SOLVE_UNBOUNDED        the objective decreases without bound
 *   4 SOLVE_MAX_ITER         iteration limit reached ("zorv_max_iteration")
 *   5 SOLVE_MAX_TIME         time limit reached ("solver_max_time_limit")
 *   6 SOLVE_NAN_FOUND        a NaN or an infinity in the solver's data
 *   7 SOLVE_PRE_FAILURE      the model could not be brought into the solver's form
 *   8 SOLVE_EXCEPT_ERROR     the solve was ended by an error (zorv_optimize gives 36)
 *   9 SOLVE_GET_SOL_FAILURE  the iterates diverged: no solution
 *  10 SOLVE_ERROR            no solver ran
 * zorv_optimize returns 0 for every status but 6 and 8, which give 36
 * OPTIMIZER_ERROR: the variable values and "objval" are a result after 1, 4
 * and 5 only (4 and 5: the last iterate).
 * docs/status-codes.md says what each status leaves readable. */
ZORV_API int32_t zorv_get_int_attr(ApiModel* model, const char* name, int32_t* value);

/** Double solve attribute by name (case ignored): "objval" / "primalobjval",
 * "dualobjval", "solvertime", "primalgap", "dualgap"; 25 without a cached
 * solution, 26 for any other name; the objective value is also 25 after a
 * solve that ended in an error.  Evaluating the objective value changes
 * nothing in the model. */
ZORV_API int32_t zorv_get_double_attr(ApiModel* model, const char* name, double* value);

/** Copies the solution values of a variable (numel doubles, row-major).  25
 * NO_SOLUTION when none is cached for it (also after a zorv_optimize that
 * failed past its binding checks), 13 ZORV_VAR_NOT_FOUND, 1, 17 ZORV_INVALID_IDX for a variable without
 * elements.  The values keep the bounds the model declares on the variable
 * (its nonneg or nonpos attribute, constraints that bound single elements)
 * after every status that leaves values, a stop at a limit included. */
ZORV_API int32_t zorv_get_var_solution(ApiModel* model, int32_t var, double* values);


/* -------------------------------------------------------------- options -- */

/** Options are listed in two tables: int entries (the 17 integer options,
 * then the 12 boolean options, which have bounds 0 and 1) and double entries
 * (the 22 real-valued options).  Hyper-parameters are listed the same way:
 * the tunable ones ("constr_penalty", "over_relaxation_alpha"), then the
 * read-only solver metrics.  Option names are case-sensitive.  Texts handed
 * out belong to the library and live as long as the process. */

/** The numbers of int and double option entries (29 and 22). */
ZORV_API int32_t zorv_num_int_opts(void);
ZORV_API int32_t zorv_num_double_opts(void);

/** The numbers of int and double hyper-parameter entries (tunable ones and
 * metrics together). */
ZORV_API int32_t zorv_num_int_hypers(void);
ZORV_API int32_t zorv_num_double_hypers(void);

/** Entry index of the int option table: name, settable flag (1), bounds
 * (inclusive), default, Chinese and English help.  Null outputs are skipped.
 * Returns 0; 21 ZORV_OPT_NOT_FOUND for an index outside 0 .. count-1. */
ZORV_API int32_t zorv_get_int_opt_info(int32_t index, const char** name, int32_t* settable, int32_t* lo,
                                       int32_t* hi, int32_t* def, const char** zh, const char** en);

/** The same over the double option table. */
ZORV_API int32_t zorv_get_double_opt_info(int32_t index, const char** name, int32_t* settable, double* lo,
                                          double* hi, double* def, const char** zh, const char** en);

/** The same two over the hyper-parameter tables; settable is 1 for a tunable
 * hyper-parameter and 0 for a metric. */
ZORV_API int32_t zorv_get_int_hyper_info(int32_t index, const char** name, int32_t* settable, int32_t* lo,
                                         int32_t* hi, int32_t* def, const char** zh, const char** en);
ZORV_API int32_t zorv_get_double_hyper_info(int32_t index, const char** name, int32_t* settable, double* lo,
                                            double* hi, double* def, const char** zh, const char** en);

/** The model's current value of an int (or bool) option.  Returns 0; 21 for
 * an unknown name (nothing written); 1 for a null model. */
ZORV_API int32_t zorv_get_int_opt(ApiModel* model, const char* name, int32_t* value);

/** The model's current value of a double option; codes as zorv_get_int_opt. */
ZORV_API int32_t zorv_get_double_opt(ApiModel* model, const char* name, double* value);

/** Sets the model's value of an int (or bool) option.  Returns 0; 21 for an
 * unknown name; 22 ZORV_OPT_VAL_OUT_OF_BOUND for a value below lo or above hi;
 * 23 ZORV_OPT_READONLY for an entry that is not settable (tested after the
 * bounds); 1 for a null model.  A refused value leaves the old one. */
ZORV_API int32_t zorv_set_int_opt(ApiModel* model, const char* name, int32_t value);

/** The same for a double option; a NaN passes the bound test and is stored,
 * except for "initial_penalty_param_value", which refuses it with 22. */
ZORV_API int32_t zorv_set_double_opt(ApiModel* model, const char* name, double value);

/** Sets every option value of the model back to its default; nothing for a
 * null model. */
ZORV_API void zorv_reset_opts(ApiModel* model);

/* ------------------------------------------------------------- optimize -- */

/** A problem context: the parameter bindings of one solve. */
typedef struct ProblemCtx ProblemCtx;

/** Called at each metric publication of the solver (once per iteration):
 * one flag and one value per int and per double entry (flag 1 for a tunable
 * hyper-parameter, 0 for a read-only metric); the callback may change the
 * tunable values ("constr_penalty" and "over_relaxation_alpha"), and writes
 * to any other entry are ignored.  Installing a callback replaces the
 * solver's own penalty and over-relaxation strategies for that solve: the
 * penalty then changes only when the callback changes it, so a callback
 * that only prints can change the iterations a solve needs (a lasso that
 * ends with status 1 after 350 iterations may reach the iteration limit).
 * A callback that watches a solve it should not slow down balances the
 * penalty itself, as examples/progress_callback.c does. */
typedef void (*zorv_optimize_callback)(void* user_data, int32_t* int_flags, int32_t* double_flags,
                                       int32_t* int_values, double* double_values);

/** Creates an empty problem context.  Returns 0; 1 for a null out-pointer. */
ZORV_API int32_t zorv_create_problem_ctx(ProblemCtx** ctx);

/** Frees the context and its bindings; nothing for null. */
ZORV_API void zorv_destroy_problem_ctx(ProblemCtx* ctx);

/** Binds the parameter `name` to count dense values (row-major, copied);
 * count <= 0 or null values give a binding without values.  Returns 0; 2
 * INVALID_NAME for a null name, 1 for a null context (nothing added). */
ZORV_API int32_t zorv_add_dense_binding(ProblemCtx* ctx, const char* name, int32_t count, const double* values);

/** Binds the parameter `name` to nnz sparse entries (row-major linear
 * indices and values, copied); nnz <= 0 or a null array give no entries.
 * Codes as zorv_add_dense_binding; the entries are checked by
 * zorv_optimize (an index given twice: 17 ZORV_INVALID_IDX). */
ZORV_API int32_t zorv_add_sparse_binding(ProblemCtx* ctx, const char* name, int32_t nnz, const int64_t* indices,
                                         const double* values);

/** Solves the model with the context's parameter bindings; the solution is
 * cached in the model.  *message (required) receives a library text:
 * "Nothing wrong", or the solver's message on failure.  Codes: 11
 * PARAM_NOT_FOUND, 18 ZORV_SHAPE_MISMATCHED (binding size or index), 17
 * INVALID_IDX (a sparse binding giving an index twice), 19
 * ATTR_NOT_MET (a declared attribute does not hold), 29 ZORV_UNBOUNDED_PARAM (a
 * used parameter without binding), 1 when the objective folds to a constant
 * or for a null model, context or message pointer, the folding codes of
 * constant subexpressions (28 for a zero divisor), 36 ZORV_OPTIMIZER_ERROR when
 * the solve fails (status 8 with the failure's text, or 6 when a value such
 * as a user function's turned NaN).  After every non-zero code *message
 * names the reason, the parameter, constraint or function concerned, and
 * the code's name.  callback and user_data are handed to the solver.  A
 * binding refused by its checks (11, 18, 17, 19) changes nothing: the last
 * solve's values and attributes stay cached.  Any later failure leaves no
 * variable values cached (see zorv_get_var_solution); after 36 the solve
 * attributes "status" and "numiters" stay readable.
 * "solver_max_time_limit" bounds the whole call: when it runs out before the
 * solver has a point the call returns 0 with status 5 and no values, and
 * *message says where the time ran out.
 *
 * Environment switches for debugging an infeasible run: when the solver's
 * infeasibility rule fires it writes "[DEBUG] " lines to standard output.
 * With ZORV_DEBUG_INFEASIBLE_TRAP set one more line notes that no trap is
 * raised (the library never signals its host).  With ZORV_EXIT_ON_INFEASIBLE
 * set the process exits with code 88 right after those lines: an opt-in
 * that ends the calling program, meant only for debugging sessions. */
ZORV_API int32_t zorv_optimize(ApiModel* model, ProblemCtx* ctx, zorv_optimize_callback callback,
                               void* user_data, const char** message);


/* ------------------------------------------------- tensors and shapes -- */

/** The opaque tensor handle: a dense or a sparse row-major tensor, owned by
 * the caller until zorv_destroy_tensor.  In-place operations replace the
 * content of their first handle and leave it unchanged on failure. */
typedef struct Tensor Tensor;

/** A new dense tensor holding a copy of numel values.  3 ZORV_NEGATIVE_SIZE for a
 * negative ndim or extent, 1 for a missing array or too many elements. */
ZORV_API int32_t zorv_create_dense(Tensor** tensor, int32_t ndim, const int32_t* dims, const double* values);

/** A new sparse tensor holding copies of nnz entries.  3, 1 as above; 17
 * INVALID_IDX for an index outside 0 .. numel-1 or one given twice. */
ZORV_API int32_t zorv_create_sparse(Tensor** tensor, int32_t ndim, const int32_t* dims, int64_t nnz,
                                    const int64_t* indices, const double* values);

/** A new tensor holding a copy of dense constant `index` (dense non-zero;
 * 10 ZORV_DENSE_NOT_FOUND) or sparse constant `index` (dense 0; 9
 * SPARSE_NOT_FOUND) of the model; 1 for missing rows. */
ZORV_API int32_t zorv_create_from_model(Tensor** tensor, ApiModel* model, int32_t dense, int32_t index);

/** Frees the tensor (nothing for null).  Returns 0. */
ZORV_API int32_t zorv_destroy_tensor(Tensor* tensor);

/** A new tensor holding a copy (same storage form).  Returns 0. */
ZORV_API int32_t zorv_tensor_copy(Tensor** out, Tensor* tensor);

/** 1 when the tensor is stored densely, else 0. */
ZORV_API int32_t zorv_tensor_is_dense(Tensor* tensor);

/** The shape; either output may be null.  Returns 0. */
ZORV_API int32_t zorv_tensor_get_shape(Tensor* tensor, int32_t* ndim, int32_t* dims);

/** Copies the numel values of a dense tensor; 27 ZORV_BAD_MAT_TYPE when sparse. */
ZORV_API int32_t zorv_tensor_get_dense(Tensor* tensor, double* values);

/** The entry count and (sorted by index first) the entries of a sparse
 * tensor; any output may be null.  27 ZORV_BAD_MAT_TYPE when dense. */
ZORV_API int32_t zorv_tensor_get_sparse(Tensor* tensor, int64_t* nnz, int64_t* indices, double* values);

/** Converts in place: dense to sparse (the elements not 0) or sparse to
 * dense.  Returns 0. */
ZORV_API int32_t zorv_tensor_toggle_type(Tensor* tensor);

/** In place: op ZORV_OP_NOP, ZORV_OP_NEG or ZORV_OP_TRS; 30 ZORV_INVALID_OP for
 * any other. */
ZORV_API int32_t zorv_tensor_unary_op(Tensor* tensor, int32_t op);

/** a := a op b with broadcasting, the result stored like a: ZORV_OP_ADD,
 * SUB, MUL, DIV, MML, POW.  18 ZORV_SHAPE_MISMATCHED, 1 for a result of more
 * elements than int64 counts, 28 ZORV_ALGEBRAIC_ERROR for a zero divisor
 * element, 30 ZORV_INVALID_OP for any other op. */
ZORV_API int32_t zorv_tensor_binary_op(Tensor* a, Tensor* b, int32_t op);

/** Reshapes in place; 18 when the element counts differ. */
ZORV_API int32_t zorv_tensor_reshape_op(Tensor* tensor, int32_t ndim, const int32_t* dims);

/** out (an existing handle) := the slice of the first count axes of tensor;
 * 18 when the slice does not apply. */
ZORV_API int32_t zorv_tensor_slice_op(Tensor* tensor, int32_t count, const int32_t* starts, const int32_t* stops,
                                      const int32_t* steps, Tensor* out);

/** Built-in function id over the handles in argument order; the first handle
 * takes the result on 0 and keeps its content otherwise.  The function's
 * codes; 15 ZORV_FUNC_NOT_FOUND for an id not registered, 6 ZORV_BAD_ARG_NUM for a
 * count outside its arity class. */
ZORV_API int32_t zorv_tensor_unary_fun(int32_t id, Tensor* tensor);
ZORV_API int32_t zorv_tensor_binary_fun(int32_t id, Tensor* a, Tensor* b);
ZORV_API int32_t zorv_tensor_ternary_fun(int32_t id, Tensor* a, Tensor* b, Tensor* c);
ZORV_API int32_t zorv_tensor_variadic_fun(int32_t id, int32_t n, Tensor** tensors);

/** The table of the nine attribute names ("nonneg", "nonpos", "symmetric",
 * "diag", "PSD", "NSD", "identify", "zero", "scalarmatrix"; bit k of an
 * attribute mask is name k) and its length 9; either pointer may be
 * null. */
ZORV_API void zorv_load_tensor_attrs(const char* const** table, int32_t* count);

/** Tests the attributes of mask bits 0..8 (higher bits are ignored).  Every
 * bit that holds and every bit not asked for is OR-ed into *satisfied
 * (initialised by the caller; may be null).  Returns 1 when every requested
 * attribute holds, else 0. */
ZORV_API int32_t zorv_tensor_has_attr(Tensor* tensor, int32_t mask, int32_t* satisfied);

/** Whether a = x * b for one scalar x (exact comparison, broadcasting):
 * *is_multiple 1 or 0; when 1, *x gets the ratio (1 when both are all
 * zero).  Returns 0; 18 when the shapes do not broadcast. */
ZORV_API int32_t zorv_tensor_is_ax(Tensor* a, Tensor* b, double* x, int32_t* is_multiple);

/** Shape arithmetic without tensors; outputs are written only on 0.  A
 * negative ndim gives 3 ZORV_NEGATIVE_SIZE. */
/** Broadcast shape (NumPy: an extent 1 takes the other extent, so 0 with 0
 * or 1 gives 0); 18 when the shapes do not broadcast. */
ZORV_API int32_t zorv_shape_add(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2,
                                int32_t* ndim, int32_t* dims);
/** Matrix-product shape; 18 when the shapes do not fit. */
ZORV_API int32_t zorv_shape_mmul(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2,
                                 int32_t* ndim, int32_t* dims);
/** 0 when both shapes hold the same number of elements, else 18. */
ZORV_API int32_t zorv_shape_reshape(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2);
/** The shape of a slice of the first count axes; 5 ZORV_BAD_SLICE. */
ZORV_API int32_t zorv_shape_slice(int32_t ndim, const int32_t* dims, int32_t count, const int32_t* starts,
                                  const int32_t* stops, const int32_t* steps, int32_t* out_ndim, int32_t* out_dims);
/** The extents in reverse order. */
ZORV_API int32_t zorv_shape_t(int32_t ndim, const int32_t* dims, int32_t* out_ndim, int32_t* out_dims);
/** The result shape of built-in function id over the argument shapes: the
 * function's shape codes (18, 6), 15 for an id not registered. */
ZORV_API int32_t zorv_shape_unary_fun(int32_t id, int32_t ndim, const int32_t* dims, int32_t* out_ndim,
                                      int32_t* out_dims);
ZORV_API int32_t zorv_shape_binary_fun(int32_t id, int32_t ndim1, const int32_t* dims1, int32_t ndim2,
                                       const int32_t* dims2, int32_t* out_ndim, int32_t* out_dims);
ZORV_API int32_t zorv_shape_ternary_fun(int32_t id, int32_t ndim1, const int32_t* dims1, int32_t ndim2,
                                        const int32_t* dims2, int32_t ndim3, const int32_t* dims3,
                                        int32_t* out_ndim, int32_t* out_dims);
/** n shapes: ndims[k] and the extent array dims[k] of shape k. */
ZORV_API int32_t zorv_shape_variadic_fun(int32_t id, int32_t n, const int32_t* ndims, const int32_t* const* dims,
                                         int32_t* out_ndim, int32_t* out_dims);

/** The tolerance of tensor arithmetic and attribute tests (process-wide,
 * initially 2.220446049250313e-16). */
ZORV_API double zorv_get_epsilon(void);
/** Sets the tolerance and returns the previous one.  A value that is not a
 * finite number >= 0 (NaN, an infinity, a negative) is ignored: the
 * tolerance stays as it was and is returned. */
ZORV_API double zorv_set_epsilon(double value);


/* ---------------------------------------------------------- functions -- */

/** Lists the built-in functions (described in docs/functions.md).  A
 * negative *id starts at the first one; *next_id gets the next registered
 * id (-1 after the last).  For a
 * registered *id: its arity class (1, 2, 3 or 9), three-letter code, name
 * and signature text (library texts); otherwise *id becomes -1 and the
 * other outputs are left alone.  Any output but id may be null. */
ZORV_API void zorv_fun_info(int32_t* id, int32_t* next_id, int32_t* arity, const char** code, const char** name,
                            const char** signature);


/* ------------------------------------------------- user-defined functions -- */

/** Value callback of a user function: writes f at the arguments to *result
 * and returns 0, else non-zero.  The arguments come as nargs ndim values,
 * all extents one argument after the other, and all values one argument
 * after the other (row-major). */
typedef int32_t (*zorv_udf_value_fn)(void* context, int32_t nargs, int32_t* ndims, int32_t* dims,
                                     double* values, double* result);
/** Gradient callback: writes the gradient at x into grad (one entry per
 * entry of x); 0 on success. */
typedef int32_t (*zorv_udf_grad_fn)(void* context, int32_t nvars, int32_t* ndims, int32_t* dims, double* x,
                                    double* grad);

/** Registers a user function (process-wide) and writes its id (10000 + its
 * position) to *id.  Returns 0; 2 ZORV_INVALID_NAME for a null name (nothing is
 * registered).  Names need not be unique.  Registration and the udf lookups
 * may run on any thread, concurrently with each other and with model work. */
ZORV_API int32_t zorv_custom_udf(const char* name, zorv_udf_value_fn function, void* context, int32_t* id);

/** The same with a gradient callback and no context.  Returns 0 (2 for a
 * null name). */
ZORV_API int32_t zorv_custom_udf_with_grad(const char* name, zorv_udf_value_fn function,
                                           zorv_udf_grad_fn gradient, int32_t* id);

/** A registered function's name (borrowed), value callback and context; any
 * output may be null.  8 ZORV_UDF_NOT_FOUND. */
ZORV_API int32_t zorv_get_udf(int32_t id, const char** name, zorv_udf_value_fn* function, void** context);

/** A registered function's gradient callback (null when none).  8. */
ZORV_API int32_t zorv_get_udf_grad(int32_t id, zorv_udf_grad_fn* gradient);

/* ---------------------------------------------------------- model files -- */

/** Reads the model file at path into the model, which must be empty (else 1).
 * A path ending in ".gz" is read as gzip, one ending in ".bz2" as bzip2
 * (letter case ignored), anything else as plain text.  A line ends at a
 * newline, a carriage return and newline, or a carriage return alone; a line
 * may hold at most 1 MiB (1048576 bytes, without its line end), and a longer
 * one is refused with 32 without being read whole.  Clears the cached
 * solution.  Returns 0; 33 ZORV_IO_ERROR when the file does not open or a read
 * fails; 31 ZORV_UNEXPECTED_EOF for an empty file; 32 ZORV_IO_BAD_FIELD for a
 * malformed line or a reference the file gets wrong; 35 ZORV_IO_BAD_SHAPE for a
 * malformed dims list; 6 ZORV_BAD_ARG_NUM for an operand count that does not fit
 * its operator; 2, 12, 17 from the entity checks; the shape-inference codes
 * of an expression; 1 for a null model.  A failed read leaves the model as
 * it was. */
ZORV_API int32_t zorv_model_read(ApiModel* model, const char* path);

/** Writes the model to a model file at path (compressed as zorv_model_read
 * reads it): the objective and its sense, the constraints, and what they
 * reach.  Each number is written in the shortest text that reads back to the
 * same double, so a model read back holds the values written.  The file is written beside the target under a fresh name and
 * renamed over it only once complete, so a refused or failed write leaves an
 * existing file as it was (a device or pipe at path is written in place).
 * An empty model name is written as no name.  Returns 0; 33 ZORV_IO_ERROR when
 * the file cannot be made or a write fails; 32 ZORV_IO_BAD_FIELD for a model
 * using a user-defined function, a constraint sense outside 0..4, a NaN
 * value, or a name or operand list that would make a line longer than
 * 1 MiB; 1 for a null model. */
ZORV_API int32_t zorv_model_write(ApiModel* model, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* ZORV_H */
