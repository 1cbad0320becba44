// The caller's model as the solver side sees it during one optimize call.
//
// CModelSnapshot holds one entry per entity that the objective and the
// constraints reach, read through the exported getters exactly as an outside
// caller would read them, plus one storage block per variable (the storage
// the solver fills with the variable's values).  Constant values are not
// copied here: the leaves read them later through a tensor handle that the
// entry makes on first use and keeps (CEntity::handle).  The snapshot owns
// those handles and frees the ones still held when it goes away.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CAS/Memory.h"
#include "Sdk/zorv.h"

namespace kp {

// What the node manager needs to make a leaf.
struct EntityDesc {
    int index = -1;
    int kind = 7;  // node type
    int attributeKind = 0;
    std::string name;
    std::vector<int> dims;
};

// One snapshot entry.
struct CEntity {
    int index = -1;         // index in the model's table of its kind
    int kind = 7;           // node type: 3 sparse, 4 dense, 5 parameter, 6 variable, 7 expression
    std::string name;       // variables and parameters; the manager names the constants it adds
    int attributeKind = 0;  // 0 none, 1 nonneg, 2 nonpos, 3 symmetric, 4 diag, 5 PSD, 6 NSD
    std::vector<int> dims;
    Tensor* handle = nullptr;  // constants: made on first use, then reused
    bool handleMade = false;

    EntityDesc toDesc() const;
};

// A call of a user-defined function, as the node of kind UDF_PO keeps it.
struct UdfNodeData {
    std::string name;
    std::vector<int> operandDimCounts;  // per operand, its number of dims
    std::vector<int> operandDims;       // every operand's dims, one after the other
    void* exprContext = nullptr;
    zorv_udf_value_fn valueFunction = nullptr;
    void* functionContext = nullptr;
    zorv_udf_grad_fn gradientFunction = nullptr;
};

// The attribute kind of an attribute mask: a single bit i (0..5) gives
// i + 1; no bit or several bits give 0.
int attributeKindOfMask(int mask);

class CModelSnapshot {
public:
    // Empty maps.
    CModelSnapshot();
    // Reads the model: variables, expressions, parameters, dense constants,
    // sparse constants, in that order.  Raises kp::CPythonGetError on a
    // failed read or when two variables share a display name.
    explicit CModelSnapshot(ApiModel* model);
    ~CModelSnapshot();
    CModelSnapshot(const CModelSnapshot&) = delete;
    CModelSnapshot& operator=(const CModelSnapshot&) = delete;

    void readVariables(ApiModel* model);
    void readExpressions(ApiModel* model);
    void readParameters(ApiModel* model);
    void readDenseConstants(ApiModel* model);
    void readSparseConstants(ApiModel* model);

    // The storage name of variable i when it was stored without a name (it
    // reads back under the store's "$v" name): "x<i>", with one more
    // leading "x" while that name is already taken by a storage block of
    // the snapshot.
    std::string defaultVariableName(int index) const;
    // The same rule over a given set of names in use.
    static std::string freeDefaultName(int index, const std::set<std::string>& taken);
    // No two storage blocks share a display name.
    bool hasUniqueVariableNames() const;

    // The entry of an index, as a reference the caller may update (to set
    // its handle).  An absent index raises kp::CPythonGetError.
    CEntity& varAt(int index);
    CEntity& exprAt(int index);
    CEntity& denseAt(int index);
    CEntity& sparseAt(int index);

    // Frees the handles the constant entries hold and clears their flags; a
    // handle that does not free raises kp::CPythonGetError.  The destructor
    // frees what is still held, silently.
    void releaseDenseTensors();
    void releaseSparseTensors();

    void* userData = nullptr;
    std::map<int, Memory> varMemories;
    std::map<int, CEntity> vars;
    std::map<int, CEntity> exprs;
    std::map<int, CEntity> params;
    std::map<int, CEntity> denseConsts;
    std::map<int, CEntity> sparseConsts;
    std::vector<void*> auxiliary;  // kept empty by the readers
    // The flat indices and values a sparse constant is read into on its
    // way to a matrix: one pair of buffers for every read of the call, so
    // that a large constant read again does not fault in new pages.
    std::vector<std::int64_t> sparseIndexBuffer;
    std::vector<double> sparseValueBuffer;
};

}  // namespace kp
