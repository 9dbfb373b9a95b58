// The body of a forwarder's operation: asks the forwarder for its current target of the given
// interface and makes the call on it, holding one reference for the call.
#pragma once

#define CONFIGURATOR_FORWARD(Interface, call) \
  CComPtr<Interface> target;                  \
  const HRESULT hr = GetTarget(&target);      \
  if (FAILED(hr)) return hr;                  \
  return target->call
