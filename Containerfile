# morvela-convert as a container image, for a cluster scheduler that runs conversions as
# jobs: Debian 12, the built converter, no display.
#   podman build -t morvela -f Containerfile .
#   podman run --rm -v "$PWD:/work" morvela --output-dir /work/books /work/draft.odt
#   podman run --rm -i morvela -o - - < draft.odt > draft.epub

FROM docker.io/library/debian:12 AS build
RUN apt-get update -qq \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
        libminizip-dev zlib1g-dev libexpat1-dev libfontconfig-dev libgl-dev libxkbcommon-dev \
 && rm -rf /var/lib/apt/lists/*
COPY . /src
# Only the converter: the window and the test programs stay out of the image.
RUN cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
 && cmake --build /build --target morvela-convert \
 && install -D -m 0755 /build/cli/morvela-convert /out/usr/bin/morvela-convert \
 && install -D -m 0644 /build/man/morvela-convert.1 /out/usr/share/man/man1/morvela-convert.1

FROM docker.io/library/debian:12
# The libraries the converter links, Qt's offscreen platform and picture plugins (in
# libqt6gui6 and libqt6svg6), and one font family for text images.
RUN apt-get update -qq \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        libqt6gui6 libqt6svg6 libminizip1 zlib1g libexpat1 libfontconfig1 fonts-dejavu-core \
 && rm -rf /var/lib/apt/lists/*
COPY --from=build /out/ /
# No display: text images are drawn off screen.
ENV QT_QPA_PLATFORM=offscreen
# Not root: a conversion needs no privilege, and books written into a mounted folder then
# belong to an ordinary user (podman run --userns=keep-id, docker run --user).
RUN useradd --create-home --shell /usr/sbin/nologin morvela
USER morvela
WORKDIR /home/morvela
ENTRYPOINT ["morvela-convert"]
CMD ["--help"]
