// Fuzzes the tensor operations through the exports: the tensor kernels on
// handles (zorv_tensor_*), and matrix products of every shape NumPy's
// matmul takes on the model road (zorv_add_expr_matmul, then
// zorv_optimize), stacked operands among them.
//
// The input is a program.  Its first byte picks the road:
//  - even: up to 64 kernel instructions over four tensor slots (create
//    dense or sparse, unary and binary operators, reshape, slice, the
//    built-in functions, type toggling, copies).  Every code must be in the
//    table; a matrix product that succeeds must have the shape
//    zorv_shape_mmul gives and, on dense operands, the values of a plain
//    loop;
//  - odd: one model, min sum((A @ v)^2) + sum(v^2) + sum(v) (or the product
//    with the operands the other way, or bound in a constraint), with A a
//    dense or sparse constant or a parameter.  The product is either
//    refused (36, with a reason after "Unknown exception: ") or solved; a
//    solve that reports an optimum must reach the optimum of the normal
//    equations, worked out here.
// Every road must end without a crash, a leak or a sanitizer report.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Sdk/zorv.h"

namespace {

using Dims = std::vector<int32_t>;
using Vec = std::vector<double>;

// Decodes the input as a stream of small choices. Past the end next() gives 0 rather than failing,
// so an instruction cut short still decodes, with zeros for its missing bytes; loops must ask
// done() to know when to stop.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A small number of either sign, in quarters.
    double value() { return static_cast<int8_t>(next()) / 4.0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// Lets every code from 0 to 36 pass, refusals included: a kernel may turn an operation down, but a
// number outside that range aborts. Callers that depend on success must still test the code
// themselves.
void checkCode(int32_t code, const char* call) {
    if (code < 0 || code > 36) fail("code outside the table", std::string(call) + " gave " + std::to_string(code));
}

// An empty shape counts 1, the scalar, and a zero extent makes the whole count 0. Negative extents
// are taken as 0, so the cast to an unsigned type cannot produce a huge size.
std::size_t count(const Dims& d) {
    std::size_t n = 1;
    for (int32_t e : d) n *= static_cast<std::size_t>(std::max(e, 0));
    return n;
}

std::string text(const Dims& d) {
    std::string s = "(";
    for (std::size_t k = 0; k < d.size(); ++k) s += (k ? "," : "") + std::to_string(d[k]);
    return s + ")";
}

// Up to four axes of up to `most` each (0 allowed when `empty`).
Dims shapeFrom(Bytes& in, int most, bool empty) {
    // The rank byte is read first and then one byte per axis, so a shape takes one to five bytes
    // of input.
    Dims d(in.next() % 5);
    for (int32_t& e : d) e = empty ? in.next() % (most + 1) : 1 + in.next() % most;
    return d;
}

// ---- the reference product: NumPy's matmul with plain loops ----

struct Dense {
    // Values lie in row-major order, the last axis moving fastest, and v holds count(dims) of
    // them.
    Dims dims;
    Vec v;
};

// Returns false where the shapes do not multiply, which callers use as the verdict on the shapes
// alone. Both operands are brought to at least two axes, the leading axes are broadcast against
// each other, and a plain triple loop runs once per matrix of the stack.
bool batchedProduct(const Dense& a, const Dense& b, Dense& out) {
    if (a.dims.empty() || b.dims.empty()) return false;
    Dims da = a.dims, db = b.dims;
    const bool rowVector = da.size() == 1, columnVector = db.size() == 1;
    // A one-axis left operand becomes a single row and a one-axis right operand a single column.
    // The added axis is left out of the result's shape below, so (3) @ (3,2) gives (2).
    if (rowVector) da.insert(da.begin(), 1);
    if (columnVector) db.push_back(1);
    const int32_t m = da[da.size() - 2], k = da.back(), n = db.back();
    if (k != db[db.size() - 2]) return false;
    const std::size_t nb = std::max(da.size(), db.size()) - 2;
    // Stack axes are counted from the last one backwards, and an axis the operand lacks counts as
    // 1. For (5,2,3,4), axis 0 is 2, axis 1 is 5 and axis 2 is 1.
    auto extent = [](const Dims& d, std::size_t fromLast) {
        return fromLast + 2 < d.size() ? d[d.size() - 3 - fromLast] : 1;
    };
    Dims batch(nb, 1);
    for (std::size_t p = 0; p < nb; ++p) {
        const int32_t ea = extent(da, p), eb = extent(db, p);
        // Two stack extents fit when they are equal or one of them is 1. Stacks (2,1) and (3)
        // therefore broadcast to (2,3), and 1 against 0 gives 0.
        if (ea != eb && ea != 1 && eb != 1) return false;
        batch[nb - 1 - p] = ea == 1 ? eb : ea;
    }
    // Finds where the operand's matrix for result matrix t begins. It splits t into one index per
    // stack axis, last axis first, and lets only axes longer than 1 move the offset, so broadcast
    // axes reuse the same matrix. With batch (2,3) and an operand (2,1,4,5), t = 4 splits into
    // indices 1 and 1; the last axis adds nothing and the first adds 20.
    auto offset = [&](const Dims& d, std::size_t t) {
        std::size_t o = 0, stride = static_cast<std::size_t>(d[d.size() - 2]) * static_cast<std::size_t>(d.back());
        for (std::size_t p = 0; p < nb; ++p) {
            const auto e = static_cast<std::size_t>(batch[nb - 1 - p]);
            const std::size_t index = e == 0 ? 0 : t % e;
            t = e == 0 ? 0 : t / e;
            const int32_t own = extent(d, p);
            if (own > 1) o += index * stride;
            stride *= static_cast<std::size_t>(own);
        }
        return o;
    };
    out.dims = batch;
    if (!rowVector) out.dims.push_back(m);
    if (!columnVector) out.dims.push_back(n);
    const std::size_t matrices = count(batch);
    // With an inner extent of 0 the sum below has no terms, so the result has its full shape and
    // holds zeros.
    out.v.assign(matrices * static_cast<std::size_t>(m) * static_cast<std::size_t>(n), 0.0);
    for (std::size_t t = 0; t < matrices; ++t) {
        const std::size_t oa = offset(da, t), ob = offset(db, t);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t j = 0; j < n; ++j) {
                double s = 0.0;
                for (int32_t q = 0; q < k; ++q) s += a.v[oa + i * k + q] * b.v[ob + q * n + j];
                // The position is right for vector operands too: dropping an axis of length 1 from
                // the shape does not move any element.
                out.v[(t * m + i) * n + j] = s;
            }
    }
    return true;
}

// ---- the kernel road ----

struct Slot {
    // The slot owns its handle: whoever stores a new tensor here destroys the old one first, and
    // kernelRoad destroys what is left at the end.
    Tensor* t = nullptr;
};

// Expands a dense or sparse tensor into a plain row-major array. It returns false when the rank
// cannot be read or passes 16, or when there are more than 4096 elements; contradictory answers
// from the exports abort instead.
bool readDense(Tensor* t, Dense& out) {
    int32_t nd = 0, dims[16];
    // The first call asks for the rank alone, so it can be checked against the room in dims before
    // the second call writes the extents.
    if (zorv_tensor_get_shape(t, &nd, nullptr) != 0 || nd < 0 || nd > 16) return false;
    if (zorv_tensor_get_shape(t, &nd, dims) != 0) fail("shape", "a readable rank gives no extents");
    out.dims.assign(dims, dims + nd);
    if (count(out.dims) > 4096) return false;
    out.v.assign(count(out.dims), 0.0);
    if (zorv_tensor_is_dense(t) == 1) {
        checkCode(zorv_tensor_get_dense(t, out.v.data()), "zorv_tensor_get_dense");
        return true;
    }
    int64_t nnz = 0;
    checkCode(zorv_tensor_get_sparse(t, &nnz, nullptr, nullptr), "zorv_tensor_get_sparse");
    // The count is checked before it sizes the two buffers, and a sparse tensor may not report
    // more entries than it has elements.
    if (nnz < 0 || static_cast<std::size_t>(nnz) > out.v.size()) fail("sparse", "entry count " + std::to_string(nnz));
    std::vector<int64_t> idx(static_cast<std::size_t>(nnz));
    Vec val(static_cast<std::size_t>(nnz));
    checkCode(zorv_tensor_get_sparse(t, &nnz, idx.data(), val.data()), "zorv_tensor_get_sparse");
    for (std::size_t e = 0; e < idx.size(); ++e) {
        // Each index is a flat position in the row-major array, so it must be below the element
        // count before it is used to write.
        if (idx[e] < 0 || static_cast<std::size_t>(idx[e]) >= out.v.size()) fail("sparse", "index outside");
        out.v[static_cast<std::size_t>(idx[e])] = val[e];
    }
    return true;
}

// Follows the chain of ids that zorv_fun_info reports and keeps those of the asked arity. A
// negative id or next id ends the walk, and the cap of 1000 steps ends it even if the chain came
// back on itself.
std::vector<int32_t> functionIds(int32_t arity) {
    std::vector<int32_t> ids;
    int32_t id = -1, next = -1;
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t a = 0;
        zorv_fun_info(&id, &next, &a, nullptr, nullptr, nullptr);
        if (id < 0) break;
        if (a == arity) ids.push_back(id);
        if (next < 0) break;
        id = next;
    }
    return ids;
}

// At most four axes of extent 4 means at most 256 values. Zero extents are allowed, so empty
// tensors reach the kernels as well.
void createDense(Bytes& in, Slot& s) {
    const Dims d = shapeFrom(in, 4, true);
    Vec v(count(d));
    for (double& x : v) x = in.value();
    Tensor* t = nullptr;
    const int32_t code = zorv_create_dense(&t, static_cast<int32_t>(d.size()), d.data(), v.data());
    checkCode(code, "zorv_create_dense");
    // On refusal the slot keeps the tensor it had; the old one is destroyed only once its
    // replacement exists.
    if (code != 0) return;
    zorv_destroy_tensor(s.t);
    s.t = t;
}

void createSparse(Bytes& in, Slot& s) {
    const Dims d = shapeFrom(in, 4, true);
    const std::size_t n = in.next() % 8;
    std::vector<int64_t> idx(n);
    Vec v(n);
    for (std::size_t e = 0; e < n; ++e) {
        // Indices run from -1 to count(d), one step outside at either end. For six elements the
        // modulus is 8 and the results are -1 to 6, of which -1 and 6 are invalid. Repeated
        // indices can occur too, so creation has to cope with both.
        idx[e] = static_cast<int64_t>(in.next()) % static_cast<int64_t>(count(d) + 2) - 1;
        v[e] = in.value();
    }
    Tensor* t = nullptr;
    const int32_t code =
        zorv_create_sparse(&t, static_cast<int32_t>(d.size()), d.data(), static_cast<int64_t>(n), idx.data(), v.data());
    checkCode(code, "zorv_create_sparse");
    if (code != 0) return;
    zorv_destroy_tensor(s.t);
    s.t = t;
}

// A matrix product that the kernels take has the shape arithmetic's shape
// and, for dense operands, the loop's values.
void checkedProduct(Tensor* a, Tensor* b) {
    Dense da, db;
    // The product is written into a, so the values of both operands and whether they are dense
    // must be taken before the call.
    const bool known = readDense(a, da) && readDense(b, db);
    const bool bothDense = zorv_tensor_is_dense(a) == 1 && zorv_tensor_is_dense(b) == 1;
    const int32_t code = zorv_tensor_binary_op(a, b, ZORV_OP_MML);
    checkCode(code, "zorv_tensor_binary_op(MML)");
    if (code != 0 || !known) return;
    int32_t nd = 0, dims[16];
    const int32_t sc = zorv_shape_mmul(static_cast<int32_t>(da.dims.size()), da.dims.data(),
                                       static_cast<int32_t>(db.dims.size()), db.dims.data(), &nd, dims);
    Dense got;
    // A result too large to expand is left unchecked.
    if (!readDense(a, got)) return;
    const std::string what = text(da.dims) + " @ " + text(db.dims);
    // The kernels and the shape arithmetic must agree on which shapes multiply: a product that has
    // succeeded may not be one that zorv_shape_mmul refuses.
    if (sc != 0) fail("the kernels multiply what the shape arithmetic refuses", what);
    if (Dims(dims, dims + nd) != got.dims)
        fail("product shape",
             what + ": kernels " + text(got.dims) + ", shape arithmetic " + text(Dims(dims, dims + nd)));
    Dense want;
    // One-element operands stop here because the reference keeps strictly to matmul: it would
    // refuse (1,1) with (3,4), whose inner extents are 1 and 3. It refuses operands without axes
    // as well.
    if (!bothDense || da.dims.size() == 0 || db.dims.size() == 0 || count(da.dims) == 1 || count(db.dims) == 1) return;
    if (!batchedProduct(da, db, want)) fail("the kernels multiply what the reference refuses", what);
    if (want.dims != got.dims) fail("product shape against the reference", what);
    for (std::size_t k = 0; k < want.v.size(); ++k)
        if (std::fabs(want.v[k] - got.v[k]) > 1e-9 * (1.0 + std::fabs(want.v[k])))
            fail("product value", what + " element " + std::to_string(k));
}

// Runs the instructions against four slots that start empty. The function lists are gathered on
// the first call and kept for the life of the process.
void kernelRoad(Bytes& in) {
    static const std::vector<int32_t> unary = functionIds(1), binary = functionIds(2), ternary = functionIds(3),
                                      variadic = functionIds(9);
    Slot slots[4];
    for (int step = 0; step < 64 && !in.done(); ++step) {
        const int op = in.next() % 12;
        // Target and second operand may be the same slot; each case below decides whether to skip
        // that or go through a copy.
        Slot& s = slots[in.next() % 4];
        Slot& o = slots[in.next() % 4];
        // Creation comes before the test for an empty target, since it can fill one. It also skips
        // the read-back at the end of the step.
        if (op == 0) {
            createDense(in, s);
            continue;
        }
        if (op == 1) {
            createSparse(in, s);
            continue;
        }
        if (s.t == nullptr) continue;
        switch (op) {
            case 2:
                checkCode(zorv_tensor_unary_op(s.t, in.next() % 4), "zorv_tensor_unary_op");
                break;
            case 3: {
                if (o.t == nullptr) break;
                const int32_t bop = ZORV_OP_ADD + in.next() % 7;
                Tensor* other = o.t;
                Tensor* copy = nullptr;
                // The copy gives the operator two separate handles with equal contents, so a
                // tensor can still be added to or multiplied by itself.
                if (&o == &s) {  // a handle with itself: through a copy
                    checkCode(zorv_tensor_copy(&copy, s.t), "zorv_tensor_copy");
                    other = copy;
                }
                if (other != nullptr && bop == ZORV_OP_MML)
                    checkedProduct(s.t, other);
                else if (other != nullptr)
                    checkCode(zorv_tensor_binary_op(s.t, other, bop), "zorv_tensor_binary_op");
                // Only the copy is released. When the operand came from another slot, copy is
                // still null and that slot goes on owning its tensor.
                zorv_destroy_tensor(copy);
                break;
            }
            case 4: {
                // The new shape is drawn without regard to the tensor's element count, so a
                // refusal is an ordinary outcome here.
                const Dims d = shapeFrom(in, 6, true);
                checkCode(zorv_tensor_reshape_op(s.t, static_cast<int32_t>(d.size()), d.data()),
                          "zorv_tensor_reshape_op");
                break;
            }
            case 5: {
                const int32_t n = in.next() % 5;
                std::vector<int32_t> a(n), b(n), c(n);
                for (int32_t k = 0; k < n; ++k) {
                    // The three lists cover -2 to 4, -2 to 5 and -1 to 3, so negative and zero
                    // values come up in each.
                    a[k] = static_cast<int32_t>(in.next() % 7) - 2;
                    b[k] = static_cast<int32_t>(in.next() % 8) - 2;
                    c[k] = static_cast<int32_t>(in.next() % 5) - 1;
                }
                // The test comes after the lists are read, so the instruction uses up the same
                // bytes whether or not it runs.
                if (o.t == nullptr || &o == &s) break;
                checkCode(zorv_tensor_slice_op(s.t, n, a.data(), b.data(), c.data(), o.t), "zorv_tensor_slice_op");
                break;
            }
            case 6:
                if (!unary.empty()) checkCode(zorv_tensor_unary_fun(unary[in.next() % unary.size()], s.t), "unary fun");
                break;
            case 7:
                if (!binary.empty() && o.t != nullptr && &o != &s)
                    checkCode(zorv_tensor_binary_fun(binary[in.next() % binary.size()], s.t, o.t), "binary fun");
                break;
            case 8: {
                // All three operands must be present and in different slots, otherwise the step
                // does nothing beyond reading the slot byte.
                Slot& third = slots[in.next() % 4];
                if (!ternary.empty() && o.t != nullptr && third.t != nullptr && &o != &s && &third != &s &&
                    &third != &o)
                    checkCode(zorv_tensor_ternary_fun(ternary[in.next() % ternary.size()], s.t, o.t, third.t),
                              "ternary fun");
                break;
            }
            case 9: {
                if (variadic.empty() || o.t == nullptr || &o == &s) break;
                // The list borrows the handles; both tensors stay owned by their slots.
                Tensor* list[2] = {s.t, o.t};
                checkCode(zorv_tensor_variadic_fun(variadic[in.next() % variadic.size()], 2, list), "variadic fun");
                break;
            }
            case 10:
                checkCode(zorv_tensor_toggle_type(s.t), "zorv_tensor_toggle_type");
                break;
            default: {
                if (&o == &s) break;
                Tensor* copy = nullptr;
                checkCode(zorv_tensor_copy(&copy, s.t), "zorv_tensor_copy");
                // The second slot gives up its old tensor only when there is a copy to take its
                // place.
                if (copy != nullptr) {
                    zorv_destroy_tensor(o.t);
                    o.t = copy;
                }
            }
        }
        // Reading the target back after the step, even after a refused operation, checks that its
        // shape and sparse entries still make sense. The values are not used; the point is the
        // aborts inside readDense.
        Dense seen;
        readDense(s.t, seen);
    }
    for (Slot& s : slots) zorv_destroy_tensor(s.t);
}

// ---- the model road ----

// Solves M x = r (n x n, row-major); false when singular.
bool solve(Vec M, Vec r, Vec& x) {
    const std::size_t n = r.size();
    // Gaussian elimination with partial pivoting: the largest remaining entry of the column
    // becomes the pivot, and below 1e-9 the matrix counts as singular. M and r are taken by value
    // because the elimination overwrites them.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::fabs(M[i * n + c]) > std::fabs(M[p * n + c])) p = i;
        if (std::fabs(M[p * n + c]) < 1e-9) return false;
        for (std::size_t j = 0; j < n; ++j) std::swap(M[c * n + j], M[p * n + j]);
        std::swap(r[c], r[p]);
        for (std::size_t i = c + 1; i < n; ++i) {
            const double f = M[i * n + c] / M[c * n + c];
            for (std::size_t j = c; j < n; ++j) M[i * n + j] -= f * M[c * n + j];
            r[i] -= f * r[c];
        }
    }
    x.assign(n, 0.0);
    // Back substitution from the last unknown to the first. Testing before the decrement lets the
    // unsigned counter visit index 0 and then stop.
    for (std::size_t c = n; c-- > 0;) {
        double s = r[c];
        for (std::size_t j = c + 1; j < n; ++j) s -= M[c * n + j] * x[j];
        x[c] = s / M[c * n + c];
    }
    return true;
}

// Owns the model and its context, so each early return in modelRoad releases both. The context
// goes first, then the model.
struct Built {
    ApiModel* m = nullptr;
    ProblemCtx* ctx = nullptr;
    ~Built() {
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy(m);
    }
};

void modelRoad(Bytes& in) {
    // One byte holds the three choices. With 6, bit 0 is clear, so v stands on the left; bit 1 is
    // set, so the product goes into the constraint; and 6 >> 2 = 1 picks the sparse constant.
    const uint8_t how = in.next();
    const bool dataLeft = (how & 1) != 0, inConstraint = (how & 2) != 0;
    const int dataKind = (how >> 2) % 3;  // dense, sparse constant, parameter
    Dims dv = shapeFrom(in, 3, false), da = shapeFrom(in, 3, false);
    // A shape without axes gets one, because matmul does not take scalars.
    if (dv.empty()) dv.push_back(1 + in.next() % 3);
    if (da.empty()) da.push_back(1 + in.next() % 3);
    // Declared before the model and the context, so these values outlive both.
    Dense data{da, Vec(count(da))};
    for (double& x : data.v) x = in.value();

    Built b;
    zorv_create(&b.m, nullptr, nullptr, nullptr);
    zorv_create_problem_ctx(&b.ctx);
    zorv_set_int_opt(b.m, "solver_verbosity_level", 3);
    // The limits keep one input from holding up the run. A solve that does not end with status 1
    // is not compared with the reference.
    zorv_set_int_opt(b.m, "zorv_max_iteration", 3000);
    zorv_set_double_opt(b.m, "solver_max_time_limit", 5.0);
    int32_t v = -1, a = -1, e = -1;
    checkCode(zorv_add_var(b.m, static_cast<int32_t>(dv.size()), dv.data(), "v", 0, &v), "zorv_add_var");
    int32_t kind = ZORV_KIND_D;
    if (dataKind == 0) {
        checkCode(zorv_add_dense(b.m, static_cast<int32_t>(da.size()), da.data(), data.v.data(), &a), "zorv_add_dense");
    } else if (dataKind == 1) {
        std::vector<int64_t> idx;
        Vec val;
        // Zeros are left out, so the indices rise and data made up of zeros gives an empty entry
        // list. If the store refuses the list, the input ends here.
        for (std::size_t k = 0; k < data.v.size(); ++k)
            if (data.v[k] != 0.0) idx.push_back(static_cast<int64_t>(k)), val.push_back(data.v[k]);
        const int32_t code = zorv_add_sparse(b.m, static_cast<int32_t>(da.size()), da.data(),
                                             static_cast<int64_t>(idx.size()), idx.data(), val.data(), &a);
        checkCode(code, "zorv_add_sparse");
        if (code != 0) return;
        kind = ZORV_KIND_S;
    } else {
        checkCode(zorv_add_param(b.m, static_cast<int32_t>(da.size()), da.data(), "A", 0, &a), "zorv_add_param");
        // The parameter is declared with a shape only; its numbers come through the context under
        // the same name, "A".
        zorv_add_dense_binding(b.ctx, "A", static_cast<int32_t>(data.v.size()), data.v.data());
        kind = ZORV_KIND_P;
    }
    const int32_t code = dataLeft ? zorv_add_expr_matmul(b.m, a, kind, v, ZORV_KIND_V, &e)
                                  : zorv_add_expr_matmul(b.m, v, ZORV_KIND_V, a, kind, &e);
    checkCode(code, "zorv_add_expr_matmul");
    // A zero v is enough here, since only the verdict on the shapes is used and the product's
    // values are dropped.
    Dense probe{dv, Vec(count(dv), 0.0)}, product;
    const bool multiplies = dataLeft ? batchedProduct(data, probe, product) : batchedProduct(probe, data, product);
    // One-element operands are exempt from both comparisons below, where the strict reference is
    // no measure for what the store accepts.
    const bool scalarData = count(da) == 1 || count(dv) == 1;
    if (code != 0) {
        // Store and reference must agree in both directions: a refusal is checked here and an
        // acceptance just below.
        if (multiplies && !scalarData) fail("the store refuses a product NumPy takes", text(da) + " with " + text(dv));
        return;
    }
    if (!multiplies && !scalarData) fail("the store takes a product NumPy refuses", text(da) + " with " + text(dv));

    // sum(P^2) + sum(v^2) + sum(v), or sum((v - 1)^2) with P <= 1.
    auto unaryFun = [&](int32_t id, int32_t ref, int32_t k) {
        int32_t out = -1;
        checkCode(zorv_add_unary_fun(b.m, id, ref, k, &out), "zorv_add_unary_fun");
        return out;
    };
    auto add = [&](int32_t x, int32_t kx, int32_t y, int32_t ky) {
        int32_t out = -1;
        checkCode(zorv_add_expr_add(b.m, x, kx, y, ky, &out), "zorv_add_expr_add");
        return out;
    };
    // Function 109 is applied inside 111 to form sum(v^2); 111 directly on v gives the linear
    // term.
    const int32_t squares = unaryFun(111, unaryFun(109, v, ZORV_KIND_V), ZORV_KIND_E);
    int32_t objective = -1;
    if (inConstraint) {
        const double one = 1.0;
        int32_t c1 = -1, row = -1;
        zorv_add_dense(b.m, 0, nullptr, &one, &c1);
        checkCode(zorv_add_constr(b.m, e, ZORV_KIND_E, ZORV_LE, c1, ZORV_KIND_D, &row), "zorv_add_constr");
        objective = add(squares, ZORV_KIND_E, unaryFun(111, v, ZORV_KIND_V), ZORV_KIND_E);
    } else {
        const int32_t ps = unaryFun(111, unaryFun(109, e, ZORV_KIND_E), ZORV_KIND_E);
        objective =
            add(add(ps, ZORV_KIND_E, squares, ZORV_KIND_E), ZORV_KIND_E, unaryFun(111, v, ZORV_KIND_V), ZORV_KIND_E);
    }
    if (objective < 0 || zorv_set_objective(b.m, objective) != 0) return;
    const char* message = nullptr;
    const int32_t solved = zorv_optimize(b.m, b.ctx, nullptr, nullptr, &message);
    checkCode(solved, "zorv_optimize");
    const std::string said = message != nullptr ? message : "";
    // Code 36 must say more than the bare prefix, otherwise the refusal tells the user nothing.
    if (solved == 36 && said == "Unknown exception") fail("a refusal without a reason", text(da) + " with " + text(dv));
    int32_t status = -1;
    double objval = 0.0;
    zorv_get_int_attr(b.m, "status", &status);
    zorv_get_double_attr(b.m, "objval", &objval);
    // Only an unconstrained solve with status 1 has the closed-form optimum worked out below.
    if (solved != 0 || status != 1 || inConstraint || scalarData) return;

    // The optimum of the normal equations: (L'L + I) v = -1/2.
    const std::size_t n = probe.v.size();
    // The product is linear in v, so L is found column by column: column j is the product with the
    // j-th unit vector. This works for either side and for stacked shapes alike.
    std::vector<Vec> columns(n);
    for (std::size_t j = 0; j < n; ++j) {
        Dense unit{dv, Vec(n, 0.0)};
        unit.v[j] = 1.0;
        Dense p;
        if (dataLeft)
            batchedProduct(data, unit, p);
        else
            batchedProduct(unit, data, p);
        columns[j] = p.v;
    }
    Vec M(n * n, 0.0), x;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // Starting the diagonal at 1 adds the identity that comes from sum(v^2). It also makes
            // M positive definite, so the optimum is unique.
            double s = i == j ? 1.0 : 0.0;
            for (std::size_t r = 0; r < columns[i].size(); ++r) s += columns[i][r] * columns[j][r];
            M[i * n + j] = s;
        }
    if (!solve(M, Vec(n, -0.5), x)) return;
    // At the optimum v'Mv = -1/2 sum(v), so the objective comes down to half the sum of v. With A
    // = (1,2) and two unknowns, M is [[2,2],[2,5]], v is (-0.25, 0) and the optimum is -0.125.
    double optimum = 0.0;
    for (double w : x) optimum += 0.5 * w;
    // The margin is wide, one percent plus a floor of 0.01, because the solver is iterative and
    // stops near the optimum.
    if (std::fabs(objval - optimum) > 1e-2 * (1.0 + std::fabs(optimum)))
        fail("the product's optimum", text(da) + (dataLeft ? " @ v" : " after v") + text(dv) + ": objval " +
                                          std::to_string(objval) + ", reference " + std::to_string(optimum));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte to choose the road with, so it must leave before data[0] is read.
    if (size == 0 || size > 4096) return 0;
    Bytes in(data + 1, size - 1);
    if ((data[0] & 1) == 0)
        kernelRoad(in);
    else
        modelRoad(in);
    return 0;
}
