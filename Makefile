# The two commands: `make run` builds and starts the player, `make test` builds and passes the tests.
BUILD ?= build
JOBS ?= 2

.PHONY: run build test install deps test-deps clean

deps:
	@bash scripts/install-deps build run

test-deps:
	@bash scripts/install-deps build run test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target ks2

run: build
	$(BUILD)/ks2

test: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS2_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j1

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
