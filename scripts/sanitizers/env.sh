# Sourced: the run-time options of the sanitizers for the tests and the fuzz harnesses.
# Every finding ends the program with an error; leaks are checked.
_sanitizers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks of third-party libraries only; see lsan.supp for each one and why.
export LSAN_OPTIONS="suppressions=${_sanitizers_dir}/lsan.supp:print_suppressions=0"
unset _sanitizers_dir
# libgomp, which Qt pulls in (through libb2), allocates its settings when it is loaded and does
# not free them when it is unloaded again together with a library that brought Qt (the
# configuration library, in "simhost edit" and in its export tests): the leak checker would report
# them from a library no longer there, where no suppression can name it. Loaded for the whole
# process, it keeps them.
# awk reads the whole list: leaving early would end ldconfig by SIGPIPE, which pipefail in the
# sourcing script turns into a failure.
_gomp="$(/sbin/ldconfig -p 2>/dev/null | awk '/libgomp\.so\.1 / && !found {found = $NF} END {print found}')"
if [ -n "$_gomp" ]; then export LD_PRELOAD="$_gomp${LD_PRELOAD:+ $LD_PRELOAD}"; fi
unset _gomp
