// Row comments and comment blocks of the kernel input file.
#pragma once

namespace aquillrun_texts {

// clang-format off

const char* const methodDescr[] = {
    "   # StartTime    Time at which integration starts\n                           #              (and linearization and trimming time)",
    "   # StopTime     Time at which integration stops",
    "   # Increment    Communication step size, if > 0",
    "   # nInterval    Number of communication intervals, if > 0",
    "   # Tolerance    Relative precision of signals for\n                           #              simulation, linearization and trimming",
    "   # MaxFixedStep Maximum step size of fixed step size\n                           #              integrators, if > 0.0",
    "   # Algorithm    Integration algorithm as integer (1...28)\n                           #\n                           #             | model|       |        | dense | state |\n                           # Algorithm   | typ  | stiff | order  | output| event |\n                           # ------------+------+-------+--------+-------+-------+\n                           #  1 | deabm  |  ode |   no  |  1-12  |  yes  |   no  |\n                           #  2 | lsode1 |  ode |   no  |  1-12  |  yes  |   no  |\n                           #  3 | lsode2 |  ode |  yes  |  1-5   |  yes  |   no  |\n                           #  4 | lsodar |  ode |  both |1-12,1-5|  yes  |  yes  |\n                           #  5 | dopri5 |  ode |   no  |   5    |   no  |   no  |\n                           #  6 | dopri8 |  ode |   no  |   8    |   no  |   no  |\n                           #  7 | grk4t  |  ode |  yes  |   4    |   no  |   no  |\n                           #  8 | dassl  |  dae |  yes  |  1-5   |  yes  |  yes  |\n                           #  9 | odassl | hdae |  yes  |  1-5   |  yes  |  yes  |\n                           # 10 | mexx   | hdae |   no  |  2-24  |   no  |   no  |\n                           # 11 | euler  |  ode |   no  |   1    |   no  |  yes  |\n                           # 12 | rkfix2 |  ode |   no  |   2    |   no  |  yes  |\n                           # 13 | rkfix3 |  ode |   no  |   3    |   no  |  yes  |\n                           # 14 | rkfix4 |  ode |   no  |   4    |   no  |  yes  |\n                           #>=14| others |  ode |yes/no |  2-5   |   yes |  yes  |\n                           # ---+--------+------+-------+--------+-------+-------+\n                           # euler and rkfix have fixed stepsize.",
};

// Six rows where methodDescr has seven: MaxFixedStep is absent, so the indexes agree only up to
// Tolerance at 4, and Algorithm is row 5 here but row 6 there. The rows therefore don't run
// parallel to QuillrunExperiment, whose sixth field is MaxFixedStep; code that pairs fields with
// rows has to skip that field for this table. The Algorithm text also differs, giving the range
// 1...14 and leaving out the row for other integrators. That long text is still a single array
// element, and each of its inner lines begins with its own # so that it remains a comment when
// written out.
const char* const methodDescrOld[] = {
    "   # StartTime    Time at which integration starts\n                           #              (and linearization and trimming time)",
    "   # StopTime     Time at which integration stops",
    "   # Increment    Communication step size, if > 0",
    "   # nInterval    Number of communication intervals, if > 0",
    "   # Tolerance    Relative precision of signals for\n                           #              simulation, linearization and trimming",
    "   # Algorithm    Integration algorithm as integer (1...14)\n                           #\n                           #             | model|       |        | dense | state |\n                           # Algorithm   | typ  | stiff | order  | output| event |\n                           # ------------+------+-------+--------+-------+-------+\n                           #  1 | deabm  |  ode |   no  |  1-12  |  yes  |   no  |\n                           #  2 | lsode1 |  ode |   no  |  1-12  |  yes  |   no  |\n                           #  3 | lsode2 |  ode |  yes  |  1-5   |  yes  |   no  |\n                           #  4 | lsodar |  ode |  both |1-12,1-5|  yes  |  yes  |\n                           #  5 | dopri5 |  ode |   no  |   5    |   no  |   no  |\n                           #  6 | dopri8 |  ode |   no  |   8    |   no  |   no  |\n                           #  7 | grk4t  |  ode |  yes  |   4    |   no  |   no  |\n                           #  8 | dassl  |  dae |  yes  |  1-5   |  yes  |  yes  |\n                           #  9 | odassl | hdae |  yes  |  1-5   |  yes  |  yes  |\n                           # 10 | mexx   | hdae |   no  |  2-24  |   no  |   no  |\n                           # 11 | euler  |  ode |   no  |   1    |   no  |  yes  |\n                           # 12 | rkfix2 |  ode |   no  |   2    |   no  |  yes  |\n                           # 13 | rkfix3 |  ode |   no  |   3    |   no  |  yes  |\n                           # 14 | rkfix4 |  ode |   no  |   4    |   no  |  yes  |\n                           # ---+--------+------+-------+--------+-------+-------+\n                           # euler and rkfix have fixed stepsize.",
};

// One row for each field of QuillrunMethod in declaration order, 27 in total, from grid at 0 to
// memkey at 26. Inserting, removing or moving a field needs the same change here, or later values
// get the wrong description. The struct mixes int and double, for example ordmax (row 15) is int,
// hmax (16) to eveps (20) are double and eviter (21) is int again, so the row index can't serve as
// an offset into the struct. A comma lost between two rows still compiles, because adjacent
// literals are joined, and it moves all following rows down by one.
const char* const method2Descr[] = {
    "   # grid     type of communication time grid, defined by\n                           #          = 1: equidistant points (\"Increment/nInterval\")\n                           #          = 2: vector of grid points (\"tgrid\")\n                           #          = 3: variable step integrator (automatically)\n                           #          = 4: model (call of \"increment\" in Quillon, e.g.\n                           #                      incr=Time > 2 then 0 else 0.1\n                           #                      dummy=increment(incr))\n                           #          grid = 1,3 is stopped by \"StopTime\"\n                           #          grid = 2   is stopped by \"tgrid(last)\"\n                           #          grid = 4   runs forever (stopped by model)",
    "   # nt       Use every NT time instant, if grid = 3",
    "   # dense    1/2/3 restart/step/interpolate GRID points",
    "   # evgrid   0/1 do not/save event points in comm. time grid",
    "   # evu      0/1 U-discontinuity does not/trigger events",
    "   # evuord       U-discontinuity order to consider (0,1,...)",
    "   # error    0/1/2 One message/warning/error messages",
    "   # jac      0/1 Compute jacobian numerically/by BLOCKJ",
    "   # xd0c     0/1 Compute/set XD0",
    "   # f3       0/1 Ignore/use F3 of HDAE (= index 1)",
    "   # f4       0/1 Ignore/use F4 of HDAE (= index 2)",
    "   # f5       0/1 Ignore/use F5 of HDAE (= invar.)",
    "   # debug    flags for debug information (1<<0 uses pdebug) ",
    "   # pdebug       priority of debug information (1...100)",
    "   # fmax     Maximum number of evaluations of BLOCKF, if > 0",
    "   # ordmax   Maximum allowed integration order, if > 0",
    "   # hmax     Maximum absolute stepsize, if > 0",
    "   # hmin     Minimum absolute stepsize, if > 0 (use with care!)",
    "   # h0       Stepsize to be attempted on first step, if > 0",
    "   # teps     Bound to check, if 2 equal time instants",
    "   # eveps    Hysteresis epsilon at event points",
    "   # eviter   Maximum number of event iterations",
    "   # delaym   Minimum time increment in delay buffers",
    "   # fexcep   0/1 floating exception crashes/stops quillrun",
    "   # tscale   clock-time = tscale*simulation-time, if grid = 5\n                           #          > 1: simulation too slow\n                           #          = 1: simulation-time = real-time\n                           #          < 1: simulation too fast",
    "   # shared   (not used)",
    "   # memkey   (not used)",
};

// Thirteen rows in the order of the QuillrunSettings fields, from lprec at 0 to lform at 12. The
// leading padding is much wider than in method2Descr while the continuation lines start in the
// same column, so these texts are laid out to follow a very short number such as a 0/1 flag;
// changing the padding breaks the alignment of the # column. Only lform has a second line, and
// that line brings its own line break and #, so without the # its text would no longer be marked
// as a comment. There is no null entry at the end, so a loop must take its bound from the array
// size.
const char* const settingDescr[] = {
    "                         # lprec    0/1 do not/store result data in double",
    "                         # lx       0/1 do not/store x  (state variables)",
    "                         # lxd      0/1 do not/store xd (derivative of states)",
    "                         # lu       0/1 do not/store u  (input     signals)",
    "                         # ly       0/1 do not/store y  (output    signals)",
    "                         # lz       0/1 do not/store z  (indicator signals)",
    "                         # lw       0/1 do not/store w  (auxiliary signals)",
    "                         # la       0/1 do not/store a  (alias     signals)",
    "                         # lperf    0/1 do not/store performance indicators",
    "                         # levent   0/1 do not/store event point",
    "                         # lres     0/1 do not/store results on result file",
    "                         # lshare   0/1 do not/store info data for shared memory on dsshare.txt",
    "                         # lform    0/1 ASCII/Matlab-binary storage format of results\n                           #              (for simulation/linearization; not for trimming)",
};

// Twelve rows, because la is missing. Rows 0 to 6 (lprec to lw) have the same index as in
// settingDescr, and from lperf on each index is one lower: lperf is 7 instead of 8, levent 8
// instead of 9, lform 11 instead of 12. Walking QuillrunSettings field by field against this table
// must leave out la, otherwise the value of la would stand beside the lperf text and the last
// field would read past the end of the array. The lperf row is also worded differently, naming
// protected signals instead of performance indicators, so the two tables can't be merged by just
// dropping one row.
const char* const settingDescrOld[] = {
    "                         # lprec    0/1 do not/store result data in double",
    "                         # lx       0/1 do not/store x  (state variables)",
    "                         # lxd      0/1 do not/store xd (derivative of states)",
    "                         # lu       0/1 do not/store u  (input     signals)",
    "                         # ly       0/1 do not/store y  (output    signals)",
    "                         # lz       0/1 do not/store z  (indicator signals)",
    "                         # lw       0/1 do not/store w  (auxiliary signals)",
    "                         # lperf    0/1 do not/store protected signals",
    "                         # levent   0/1 do not/store event point",
    "                         # lres     0/1 do not/store results on result file",
    "                         # lshare   0/1 do not/store info data for shared memory on dsshare.txt",
    "                         # lform    0/1 ASCII/Matlab-binary storage format of results\n                           #              (for simulation/linearization; not for trimming)",
};

// Four rows that don't follow the SimulationInput declaration all the way: ndp, nip and nlp match
// its order, but the struct continues with np while row 3 here describes nx. Values must be picked
// by name for these rows, since taking four consecutive ints starting at ndp would put np beside
// the text for the number of states. The fields nu, ny, nw and ni have no row here either. As in
// the other tables, the array length comes from the initializer alone, so adding a row changes the
// count for code that uses the array size.
const char* const dimDescr[] = {
    "                        # ndp      number of double  parameters",
    "                        # nip      number of integer parameters",
    "                        # nlp      number of logical parameters",
    "                        # nx       number of state variables",
};

// A single string that starts with a line break and ends in # without one, so whatever is written
// next must begin on a new line or it becomes part of the comment. Column 1 merges what
// InitialValueEntry keeps apart as kind and weight, and its codes aren't the enum values: fixed is
// -1 in the file but aquillrunFixed is 0, and free is 0 but aquillrunFree is 1. For example, a row
// starting 1 2.5 0 10 means desired value 2.5 with weight 1, searched within 0 to 10; with limits
// 0 0 the range is ignored. The nominal field has no column.
const char* const initialBlock = "\n# Matrix with 6 columns defining the initial value calculation\n# (columns 5 and 6 are not utilized for the calculation but are\n#  reported by quillrun via quillrun -i for user convenience):\n#\n# column 1: Type of initial value\n#           = -2: special case: for continuing simulation (column 2 = value)\n#           = -1: fixed value (column 2 = fixed value)\n#           =  0: free value, i.e., no restriction (column 2 = initial value)\n#           >  0: desired value (column 1 = weight for optimization\n#                                column 2 = desired value)\n#                 use weight=1, since automatic scaling usually\n#                 leads to equally weighted terms\n# column 2: fixed, free or desired value according to column 1.\n# column 3: Minimum value (ignored, if Minimum >= Maximum).\n# column 4: Maximum value (ignored, if Minimum >= Maximum).\n#           Minimum and maximum restrict the search range in initial\n#           value calculation. They might also be used for scaling.\n# column 5: Category of variable.\n#           = 1: parameter.\n#           = 2: state.\n#           = 3: state derivative.\n#           = 4: output.\n#           = 5: input.\n#           = 6: auxiliary variable.\n# column 6: Data type of variable and flags according to dsBaseType\n#  <value>&3= 0: real.\n#  <value>&3= 1: boolean.\n#  <value>&3= 2: integer.\n#\n# Initial values are calculated according to the following procedure:\n#\n# - If parameters, states and inputs are FIXED, and other variables\n#   are FREE, the initialization is performed in the normal way.\n#\n# - If parameters and inputs are FIXED, and all other variables\n#   have special case for continue (-2 in 1st column), or FREE\n#   the initialization is ignored and variables are set to these values.\n#   This is intended to continue the simulation.\n#\n#   Which variables will be important for initialization and continue\n#   is indicated by value in column 6 & dsStartMasks.\n#";
// clang-format on

}  // namespace aquillrun_texts
