# Sourced by run.sh and test.sh: installs the Debian packages the build needs, only when missing.
QH_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config lld
  zlib1g-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libzip-dev
  qt6-base-dev libgl-dev fonts-wqy-zenhei fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev liblz4-dev libmuparser-dev libsqlite3-dev
  python3 python3-lz4 python3-cryptography openssl
  zbar-tools python3-qrcode libqrencode-dev
  duktape-dev
  libpng-dev libjpeg-dev python3-fonttools libharfbuzz-dev
  xdg-utils
  fonts-arphic-uming fonts-arphic-ukai fonts-dejavu-core fonts-dejavu-extra
  qt6-translations-l10n
  python3-openpyxl libreoffice-calc-nogui libxml2-utils libxml2-dev libxlsxwriter-dev
  qpdf poppler-utils img2pdf
  liblitehtml-dev
)

qh_install_missing() {
  local missing=() p
  for p in "${QH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
