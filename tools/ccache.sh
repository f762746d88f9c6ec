# Sourced by the build scripts. With ccache installed, every build compiles through
# it, keyed on paths relative to the checkout: a second build of the same sources
# (another build folder, another clone, the next CI run) takes minutes, not the
# better part of an hour. QUORVEL_NO_CCACHE=1 compiles directly.
# Sets quorvel_launcher to the cmake options that say so (empty without ccache).
quorvel_launcher=()
if [ -z "${QUORVEL_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
    # The debug info's build folder differs between clones; the objects do not.
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    quorvel_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
    quorvel_launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
