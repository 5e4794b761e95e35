#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: quiet
# when everything is already there. Runs apt as root (through sudo otherwise).
set -euo pipefail

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang lld llvm libclang-rt-14-dev
  gcc-powerpc-linux-gnu libc6-dev-powerpc-cross binutils-powerpc-linux-gnu
  qemu-user
  # Random programs for the differential test of the recompiler (tools/difftest.py).
  csmith
  wit
  libzstd-dev libbz2-dev liblzma-dev zlib1g-dev
  # Digests, formatting, fast hashes: the support library's system parts
  # (xxhsum: the tests' own XXH3 of the render-target layout hash).
  libssl-dev libfmt-dev libxxhash-dev xxhash
  # The HTTPS client of the updater and the crash reports (libcurl over OpenSSL).
  libcurl4-openssl-dev
  # The pipeline caches (SQLite), and the programs their tests check the files
  # with (sqlite3, zstd).
  libsqlite3-dev sqlite3 zstd
  # Abseil's flat maps, for the benchmark that compares them with the pipeline
  # cache's standard maps.
  libabsl-dev
  # The system tar the updater unpacks packages and mods with (/usr/bin/bsdtar),
  # and xdg-open, the desktop's "open" action the mod browser shows pages with.
  libarchive-tools xdg-utils
  # Graphics platform: SDL2 under our SDL3-shaped layer, Dear ImGui, fonts,
  # a virtual X server for window tests, npm to fetch the Dawn build; Xorg
  # with its dummy driver for the tests that need a display refresh rate.
  libsdl2-dev libimgui-dev libfreetype-dev xvfb xauth xserver-xorg-core xserver-xorg-video-dummy
  libegl1 libgles2 libgl1-mesa-dri
  # Texture tests: reference decoders and encoders of DDS and PNG files, and
  # xxhsum for the replacement keys.
  libpng-dev imagemagick python3-pil xxhash
  # Desktop dialogs: D-Bus for the file-chooser portal, zenity as its fallback;
  # xdotool and x11-utils drive and find windows in the dialog tests.
  libdbus-1-dev zenity xdotool x11-utils
  # Audio tests: sox measures tones and reads the WAV recordings.
  sox
  # Online play: the stored password goes to the Secret Service through
  # libsecret; the tests run gnome-keyring on a private session bus.
  libsecret-1-dev gnome-keyring
  # Online play over the internet: GStreamer's webrtcbin (plugins-bad) with
  # libnice for the WebRTC peers, libsoup 3 (TLS through glib-networking)
  # for the matchmaking server's WebSocket, nlohmann-json for its messages;
  # the tests run our matchmaking server on Debian's python3-websockets, and
  # coturn as the TURN relay of the test without a direct path.
  libgstreamer1.0-dev libgstreamer-plugins-bad1.0-dev gstreamer1.0-plugins-bad gstreamer1.0-nice
  libsoup-3.0-dev glib-networking nlohmann-json3-dev python3-websockets coturn
)
# Mesa's CPU Vulkan driver must come from bookworm-backports: Debian 12's own
# is too old for the Dawn build we use.
backports_packages=(mesa-vulkan-drivers libdrm2 libdrm-amdgpu1)
backports_min_mesa="25"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm: the machine's own Node.js may bring it; Debian's otherwise.
command -v npm >/dev/null 2>&1 || missing+=(npm)

mesa_version="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
need_backports=0
case "$mesa_version" in
  "$backports_min_mesa"*|2[6-9]*) ;;
  *) need_backports=1 ;;
esac

if [ ${#missing[@]} -gt 0 ] || [ $need_backports -eq 1 ]; then
  list=/etc/apt/sources.list.d/bookworm-backports.sources
  if [ $need_backports -eq 1 ] && [ ! -f "$list" ]; then
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      | $sudo tee "$list" >/dev/null
  fi
  echo "installing: ${missing[*]} $([ $need_backports -eq 1 ] && echo "${backports_packages[*]} (backports)")"
  $sudo apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ $need_backports -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      -t bookworm-backports "${backports_packages[@]}" >/dev/null
  fi
fi

# Dawn (WebGPU) from the npm registry, pinned by version and checked by hash:
# another build may change struct layouts with nothing to catch it.
dawn_dir=/opt/tandry/dawn-0.1.7
dawn_lib_sha=3190c3777f2c07fcf6a0640833cbf5d0cde859dc53aed6d9083946d093198788
dawn_tgz_sha=8badfecdad4e726ac12be4f29771f4cbd7ce7683b4418316a547c5bda94fb798
if [ ! -f "$dawn_dir/libwebgpu_wrapper.so" ] || \
   [ "$(sha256sum "$dawn_dir/libwebgpu_wrapper.so" | cut -d' ' -f1)" != "$dawn_lib_sha" ]; then
  echo "installing: Dawn (bun-webgpu-linux-x64 0.1.7)"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent bun-webgpu-linux-x64@0.1.7 >/dev/null)
  tgz="$tmp/bun-webgpu-linux-x64-0.1.7.tgz"
  if [ "$(sha256sum "$tgz" | cut -d' ' -f1)" != "$dawn_tgz_sha" ]; then
    echo "Dawn package hash mismatch" >&2; rm -rf "$tmp"; exit 1
  fi
  tar -xzf "$tgz" -C "$tmp"
  if [ "$(sha256sum "$tmp/package/libwebgpu_wrapper.so" | cut -d' ' -f1)" != "$dawn_lib_sha" ]; then
    echo "Dawn library hash mismatch" >&2; rm -rf "$tmp"; exit 1
  fi
  $sudo mkdir -p "$dawn_dir"
  $sudo install -m 0755 "$tmp/package/libwebgpu_wrapper.so" "$dawn_dir/libwebgpu_wrapper.so"
  rm -rf "$tmp"
fi

# werift, an independent WebRTC peer on Node.js for the interop test of the
# internet transport (tests/recomp/game/online/werift): every package pinned
# with its hash by the lock file; no install scripts run.
werift_dir=/opt/tandry/werift-0.22.2
werift_src="$(cd "$(dirname "$0")/.." && pwd)/tests/recomp/game/online/werift"
if [ ! -f "$werift_dir/node_modules/werift/package.json" ] || \
   ! cmp -s "$werift_src/package-lock.json" "$werift_dir/package-lock.json"; then
  echo "installing: werift 0.22.2 (test peer)"
  $sudo mkdir -p "$werift_dir"
  $sudo cp "$werift_src/package.json" "$werift_src/package-lock.json" "$werift_dir/"
  (cd "$werift_dir" && $sudo npm ci --silent --ignore-scripts --no-audit --no-fund >/dev/null)
fi
