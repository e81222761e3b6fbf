#!/usr/bin/env bash
# Network-namespace lab for tests that broadcast or multicast.
#
# Every host of a lab is its own network namespace with one interface "eth0"; all hosts hang on
# one bridge "br0" that lives in a namespace of its own. Nothing is created in, moved to or
# routed through the namespace this script is started from, so broadcasts and multicasts sent
# inside a lab never reach a real network. See tools/netns/README.md.
#
#   netns.sh create RUN N [--owner PID]   make hosts 0..N-1 of lab RUN (removed again on failure)
#   netns.sh destroy RUN                  kill what runs in the lab's namespaces and remove them
#   netns.sh exec RUN I CMD...            run CMD inside host I of lab RUN (refuses any other ns)
#   netns.sh addr RUN I ADDR/PREFIX...    add more addresses to eth0 of host I
#   netns.sh ns RUN I                     print the namespace name of host I
#   netns.sh ip I                         print the first address of host I
#   netns.sh run N -- CMD...              make a fresh lab, run CMD with NSDK_NETNS_RUN and
#                                         NSDK_NETNS_HOSTS set, always remove the lab afterwards
#   netns.sh gc                           remove labs whose owner process has gone
#
# RUN is a short tag of letters, digits and '_' (at most 16), unique per test run: e.g. the
# caller's pid and a counter. Hosts get 10.200.0.0/16 addresses: host I is
# 10.200.(I/250).(I%250+1); extra addresses (addr) should stay inside 10.200.0.0/16.
# A lab's state (owner pid, hosts) is kept in /run/nsdk-netns/RUN. Needs root.
set -euo pipefail

state_root=${NSDK_NETNS_STATE:-/run/nsdk-netns}

die() { echo "netns.sh: $*" >&2; exit 2; }

check_run() {
  [[ "$1" =~ ^[A-Za-z0-9_]{1,16}$ ]] || die "bad lab name '$1' (letters, digits, '_', at most 16)"
}
check_index() {
  [[ "$1" =~ ^[0-9]+$ ]] || die "bad host index '$1'"
}
ns_name() { echo "nsdk-$1-h$2"; }
br_name() { echo "nsdk-$1-br"; }
host_ip() { echo "10.200.$(($1 / 250)).$(($1 % 250 + 1))"; }

need_root() {
  [[ $(id -u) -eq 0 ]] || die "needs root (network namespaces)"
}

# Kills the processes inside the given namespaces (all ours) and removes the namespaces.
remove_namespaces() {
  local ns pids=() left
  (($# > 0)) || return 0
  for ns in "$@"; do pids+=($(ip netns pids "$ns" 2>/dev/null || true)); done
  if ((${#pids[@]} > 0)); then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      left=0
      for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && left=1 && break; done
      ((left)) || break
      sleep 0.05
    done
    ((left)) && kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  for ns in "$@"; do echo "netns delete $ns"; done | ip -force -batch - 2>/dev/null || true
}

cmd_destroy() {
  local run=$1
  check_run "$run"
  # Every namespace named after the lab goes, also when the state is lost or half written.
  mapfile -t list < <(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^nsdk-$run-(h[0-9]+|br)\$" || true)
  remove_namespaces "${list[@]}"
  rm -rf -- "${state_root:?}/$run"
}

cmd_gc() {
  local dir run owner
  [[ -d $state_root ]] || return 0
  for dir in "$state_root"/*/; do
    [[ -d $dir ]] || continue
    run=$(basename "$dir")
    owner=$(cat "$dir/owner" 2>/dev/null || echo 0)
    if [[ $owner -le 1 ]] || ! kill -0 "$owner" 2>/dev/null; then
      cmd_destroy "$run"
    fi
  done
}

cmd_create() {
  local run=$1 n=$2 owner=$3 br i ns
  check_run "$run"
  [[ "$n" =~ ^[0-9]+$ && $n -ge 1 && $n -le 4000 ]] || die "host count must be 1..4000"
  need_root
  cmd_gc
  # The state appears whole (owner and hosts written) or not at all, so that a concurrent gc
  # never takes a lab being made for one whose owner has gone.
  local tmp
  mkdir -p "$state_root"
  tmp=$(mktemp -d "$state_root/.new-$run-XXXXXX")
  echo "$owner" >"$tmp/owner"
  echo "$n" >"$tmp/hosts"
  if ! mv -T "$tmp" "$state_root/$run" 2>/dev/null; then
    rm -rf -- "$tmp"
    die "lab $run exists already"
  fi
  trap 'cmd_destroy "$run"' ERR
  br=$(br_name "$run")

  {
    echo "netns add $br"
    for ((i = 0; i < n; i++)); do echo "netns add $(ns_name "$run" "$i")"; done
  } | ip -batch -

  # Bridge side: the bridge and one veth per host, the peer created straight into the host.
  {
    echo "link set lo up"
    echo "link add br0 type bridge stp_state 0 forward_delay 0 mcast_snooping 0"
    for ((i = 0; i < n; i++)); do
      echo "link add p$i type veth peer name eth0 netns $(ns_name "$run" "$i")"
      echo "link set p$i master br0 up"
    done
    echo "link set br0 up"
  } | ip -n "$br" -batch -

  for ((i = 0; i < n; i++)); do
    ns=$(ns_name "$run" "$i")
    printf '%s\n' "link set lo up" "addr add $(host_ip "$i")/16 broadcast 10.200.255.255 dev eth0" \
      "link set eth0 up" "route add default dev eth0" | ip -n "$ns" -batch -
  done
  trap - ERR
}

owned_ns() {
  local run=$1 i=$2
  check_run "$run"
  check_index "$i"
  [[ -f $state_root/$run/hosts ]] || die "no lab $run"
  ((i < $(cat "$state_root/$run/hosts"))) || die "lab $run has no host $i"
  ns_name "$run" "$i"
}

cmd_exec() {
  local run=$1 i=$2 ns
  shift 2
  ns=$(owned_ns "$run" "$i")
  need_root
  exec ip netns exec "$ns" "$@"
}

cmd_addr() {
  local run=$1 i=$2 ns a
  shift 2
  ns=$(owned_ns "$run" "$i")
  need_root
  for a in "$@"; do echo "addr add $a dev eth0"; done | ip -n "$ns" -batch -
}

cmd_run() {
  local n=$1 run rc
  shift
  [[ "${1:-}" == "--" ]] && shift
  [[ $# -ge 1 ]] || die "run needs a command"
  run="r$$_$RANDOM"
  trap 'cmd_destroy "$run"' EXIT
  trap 'exit 130' INT TERM
  cmd_create "$run" "$n" "$$"
  rc=0
  NSDK_NETNS_RUN=$run NSDK_NETNS_HOSTS=$n "$@" || rc=$?
  exit "$rc"
}

[[ $# -ge 1 ]] || die "usage: netns.sh create|destroy|exec|addr|ns|ip|run|gc ..."
sub=$1
shift
case $sub in
create)
  [[ $# -ge 2 ]] || die "usage: create RUN N [--owner PID]"
  owner=$PPID
  [[ "${3:-}" == "--owner" ]] && owner=${4:?owner pid}
  cmd_create "$1" "$2" "$owner"
  ;;
destroy) [[ $# -eq 1 ]] || die "usage: destroy RUN"; need_root; cmd_destroy "$1" ;;
exec) [[ $# -ge 3 ]] || die "usage: exec RUN I CMD..."; cmd_exec "$@" ;;
addr) [[ $# -ge 3 ]] || die "usage: addr RUN I ADDR/PREFIX..."; cmd_addr "$@" ;;
ns) [[ $# -eq 2 ]] || die "usage: ns RUN I"; owned_ns "$1" "$2" ;;
ip) [[ $# -eq 1 ]] || die "usage: ip I"; check_index "$1"; host_ip "$1" ;;
run) [[ $# -ge 2 ]] || die "usage: run N -- CMD..."; need_root; cmd_run "$@" ;;
gc) need_root; cmd_gc ;;
*) die "unknown command '$sub'" ;;
esac
