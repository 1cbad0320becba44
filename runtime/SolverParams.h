// The parameters of one solve: an option set with the current value of every
// option, followed by one plain field per parameter that the solver core
// reads.  Fields fed by an option start with that option's value (for a
// record built after the options are defined); the others keep the record
// defaults noted beside them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/OptionSet.h"

// The caller's function called at each metric publication: (user data, int
// flags, double flags, int values, double values).  Each flag is 1 for a
// tunable hyper-parameter and 0 for a read-only metric; the callback may
// change the values of the tunable entries.
typedef void (*OptimizeCallback)(void* userData, int32_t* intFlags, int32_t* doubleFlags,
                                 int32_t* intValues, double* doubleValues);

class SolverParams {
public:
    SolverParams();
    SolverParams(const SolverParams& other);
    SolverParams& operator=(const SolverParams& other);
    // Does not close log_file.
    ~SolverParams();

    // Takes the current values of `options` into the fields again.
    void applyOptions();

    op::OptionSet options;
    OptimizeCallback callback = nullptr;
    void* callback_data = nullptr;
    double strict_constraint_tol = 1e-8;
    int32_t numer_sub_problem = -1;
    int32_t iter_sub_solve_method = 0;
    bool per_iter_change_subp = false;
    int32_t linsys_solve_method = 1;
    int32_t sub_solver_max_iter = 10;
    double sub_solver_eps_abs = 0.001;
    double sub_solver_eps_rel = 0.001;
    int32_t iter_num_limit = 100000;
    double iter_time_limit = 2000.0;  // seconds
    int32_t unkeyed_int = 65536;
    int32_t verbose_level = 2;
    // The closing summary goes into the result for the caller to print once
    // the values are back (the exports, whose "objval" it then shows),
    // rather than printed when the run ends.
    bool hold_summary = false;
    bool callback_enabled = false;
    bool print_sub_solver_info = false;
    int32_t print_precision = -1;
    int32_t iter_num_per_print_header = 200;
    int32_t iter_print_iter_gap = 1;
    bool print_by_time = false;
    double print_time_gap = 1.0;  // seconds
    bool unkeyed_flag = false;
    std::string log_name;
    FILE* log_file = nullptr;  // not owned
    int32_t statistics_info_collect_iter_gap = 5;
    bool constr_penalty_is_constr_wise = false;
    bool adjust_constr_penalty_para = true;
    double init_constr_penalty = 1.0;
    int32_t constr_penalty_update_count_bound = 20;
    int32_t Ax_relaxation_update_count_bound = 10;
    int32_t min_update_iter_sep = 300;
    double residual_balance_mu = 30.0;
    double residual_balance_inc_tau = 1.5;
    double residual_balance_dec_tau = 1.5;
    double max_rho = 1e6;
    double min_rho = 1e-6;
    bool using_over_relaxation = false;
    double init_over_relaxation_alpha = 1.6;
    double min_alpha = 0.0;
    double max_alpha = 1.618;
    bool using_spectral_radius_appr_method = true;
    int32_t spectral_iter_gap = 5;
    double spectral_inc_tau = 10.0;
    double spectral_dec_tau = 10.0;
    int32_t anderson_acceleration_lookback = 0;
    int32_t anderson_acceleration_interval = 10;
    bool anderson_acceleration_type1 = true;
    double anderson_acceleration_regularization = 1e-6;
    double anderson_acceleration_relaxation = 1.0;
    double anderson_acceleration_safeguard_factor = 1.0;
    double anderson_acceleration_max_weight_norm = 1e10;
    int32_t iter_metric_history_store_length = 30;
    int32_t solve_use_base_type = 0;
    int32_t solve_method = 0;
    int32_t hardware_type = 0;
    int32_t computer_num = 0;
    double abs_epsilon = 1e-6;
    double rel_epsilon = 1e-6;
    double sub_opt_gap = 1e-6;
    int32_t zorv_construct_strategy = 0;
    // No option sets it: the iteration log adds RHO and ALPHA columns.
    bool log_penalty_columns = false;
};

// The process-wide default record, built on first use.
const SolverParams& defaultSolverParams();
